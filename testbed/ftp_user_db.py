#!/usr/bin/python3
"""The user database that vsftpd's login is checked against in the tests, through PAM's
pam_userdb (in Debian's libpam-modules): a Berkeley DB with one key, "corvane", whose value is
the SHA-512 crypt of the password of the "password=" line of SETTINGS (the launcher's own
settings file, so the password is on no command line). pam_userdb reads it with crypt=crypt.

usage: ftp_user_db.py SETTINGS DATABASE   (DATABASE without its ".db", as pam_userdb names it)
"""
import dbm.ndbm
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)  # the module stays in Debian 12's 3.11
    import crypt

from ftp_server import USER, read_password  # the settings file read as pyftpdlib's server reads it


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    settings_file, database = sys.argv[1:]
    if dbm.ndbm.library != "Berkeley DB":
        sys.exit("ftp_user_db: this python3's dbm.ndbm is %s, not the Berkeley DB pam_userdb reads"
                 % dbm.ndbm.library)
    hashed = crypt.crypt(read_password(settings_file), crypt.mksalt(crypt.METHOD_SHA512))
    with dbm.ndbm.open(database, "n", 0o600) as users:
        users[USER.encode()] = hashed.encode()


if __name__ == "__main__":
    main()
