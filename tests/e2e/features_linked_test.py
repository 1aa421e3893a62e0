#!/usr/bin/env python3
"""Each launcher carries the opt-in features its settings turn on, and nothing of the others:
no function of a feature that is off, and none of its library's (libsodium's crypto_sign, the
zstd decoder). Read from the symbol table of launchers that are not stripped.

usage: features_linked_test.py NM LAUNCHER=FEATURE,FEATURE... [LAUNCHER=...]
A launcher with nothing after '=' carries no feature. The features are those of
cmake/Launcher.cmake (CORVANE_FEATURES).
"""
import re
import subprocess
import sys

# Per feature, symbols (demangled) that only it brings: every one is in a launcher that
# carries it, none in one that does not.
MARKERS = {
    "signed_update": [r"\bcorvane::service::CheckUpdateSignature\b", r"\bcorvane::service::SignatureCheckText\b"],
    "patch_staging": [r"\bZSTD_decompressStream\b", r"\bcorvane::service::ApplyPatchFile\b"],
    "resumed_transfer": [r"\bcorvane::service::ParseResumeRecord\b", r"\bcorvane::service::FormatResumeRecord\b"],
    "update_server_connect": [r"\bcorvane::service::ConnectRidingOutBusyServer\b",
                              r"\bcorvane::service::BusyServerRetry::Random\b"],
    "authenticated_service": [r"\bcorvane::service::CheckServiceReply\b", r"\bcorvane::service::MakeServiceNonce\b",
                              r"\bcorvane::service::FileSha256\b"],
    "file_transport": [r"\bcorvane::service::FetchUpdateFileOverHttp\b",
                       r"\bcorvane::service::http::ParseFileBaseUrl\b"],
    "fleet_report": [r"\bcorvane::service::fleet::KeptInstallId\b", r"\bcorvane::platform::FillFromSystemRandom\b"],
}

# Symbols of a library that more than one feature brings: a launcher carries them exactly when
# it carries one of those features.
SHARED_MARKERS = {
    r"\bcrypto_sign_verify_detached\b": {"signed_update", "authenticated_service"},
}

# Symbols of what two features bring together: a launcher carries them exactly when it carries
# all of those features (going on from staged bytes over HTTP: ranges, If-Range validators).
JOINT_MARKERS = {
    r"\bcorvane::service::http::DecideResumeAnswer\b": {"resumed_transfer", "file_transport"},
    r"\bcorvane::service::http::ValidatorToRecord\b": {"resumed_transfer", "file_transport"},
}


def symbols(nm, launcher):
    listing = subprocess.run([nm, "-C", launcher], check=True, capture_output=True, text=True).stdout
    return listing.splitlines()


def faults(nm, launcher, present):
    lines = symbols(nm, launcher)
    if not lines:
        return [f"{launcher}: no symbol table"]
    found = []
    for feature, markers in MARKERS.items():
        for marker in markers:
            carried = any(re.search(marker, line) for line in lines)
            if feature in present and not carried:
                found.append(f"{launcher}: carries {feature}, yet lacks {marker}")
            elif feature not in present and carried:
                found.append(f"{launcher}: {feature} is off, yet it carries {marker}")
    for marker, features in SHARED_MARKERS.items():
        carried = any(re.search(marker, line) for line in lines)
        wanted = bool(features & present)
        if wanted and not carried:
            found.append(f"{launcher}: carries {sorted(features & present)}, yet lacks {marker}")
        elif carried and not wanted:
            found.append(f"{launcher}: {' and '.join(sorted(features))} are off, yet it carries {marker}")
    for marker, features in JOINT_MARKERS.items():
        carried = any(re.search(marker, line) for line in lines)
        wanted = features <= present
        if wanted and not carried:
            found.append(f"{launcher}: carries {' and '.join(sorted(features))}, yet lacks {marker}")
        elif carried and not wanted:
            found.append(f"{launcher}: {' and '.join(sorted(features - present))} off, yet it carries {marker}")
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm = argv[1]
    found = []
    for argument in argv[2:]:
        launcher, _, features = argument.rpartition("=")
        present = {name for name in features.split(",") if name}
        unknown = present - MARKERS.keys()
        if unknown:
            found.append(f"{launcher}: unknown features {sorted(unknown)}")
            continue
        found += faults(nm, launcher, present)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
