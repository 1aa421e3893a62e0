/*
 * Checks that a reply is accepted only with a signature made for the very request it answers.
 * ServiceRequestTarget puts a fresh nonce into the request, ServiceKey plays the service and signs
 * ServiceSignedMessage over target and body, ReadServiceSignatureHeader takes the key id and
 * signature out of the headers, and CheckServiceReply verifies them against the target the
 * launcher sent. The two tables cover the stages apart: one damages the header, the other changes
 * what was signed or received. Both are filled before main runs, so the keys and values they use
 * come from functions that build them on first call.
 */
#include "service/signature/service_reply_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane::service {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Stored lowest byte first, so the text form below reads these bytes from last to first: 0xAF
// leads the text and 0x7B ends it.
constexpr minisign::KeyId kKeyId = {0x7B, 0xDE, 0x92, 0x58, 0x7B, 0x36, 0xCD, 0xAF};
// The same id as a minisign public key file's comment gives it.
constexpr const char* kKeyIdText = "AFCD367B5892DE7B";
// This path already has a query and the clock path has none, so the pair covers both ways of
// attaching the nonce.
constexpr const char* kUpdatePath = "/external/update.php?sistema=M";
constexpr const char* kClockPath = "/external/relogio.php";

// A predictable nonce made of one repeated byte, so that a test can sign and check for the same
// request or deliberately for another.
ServiceNonce NonceOf(std::uint8_t fill) {
  ServiceNonce nonce;
  nonce.fill(fill);
  return nonce;
}

// A key pair from a fixed seed, standing for the service's minisign key.
class ServiceKey {
 public:
  // The seed alone decides the key pair, so equal fills give equal keys in each run. The id is not
  // derived from the key, which lets a test give a different key the same id.
  explicit ServiceKey(std::uint8_t seed_fill, const minisign::KeyId& key_id = kKeyId) {
    // libsodium must be initialised before its other functions are used. Repeating the call for
    // each key is harmless: it returns 1 when already done, and only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed;
    seed.fill(seed_fill);
    public_key_.key_id = key_id;
    crypto_sign_seed_keypair(public_key_.key.data(), secret_key_.data(), seed.data());
  }

  const minisign::PublicKey& PublicKey() const { return public_key_; }

  // Signs the message exactly as given, so a test can also sign bytes that ServiceSignedMessage
  // would not produce.
  ServiceReplyProof Sign(std::string_view message) const {
    ServiceReplyProof proof;
    proof.key_id = public_key_.key_id;
    // The null argument is where the signature's length would go; a detached Ed25519 signature has
    // a fixed size, so it is not needed.
    crypto_sign_detached(proof.signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    return proof;
  }

  // Uses the same message builder as the tests' expectation of a genuine reply; the layout itself
  // is pinned byte by byte in SignedMessageKeepsItsPartsApart.
  ServiceReplyProof SignReply(std::string_view target, std::string_view body) const {
    return Sign(ServiceSignedMessage(target, body));
  }

  // The header value the service sends for this reply.
  std::string HeaderValue(std::string_view target, std::string_view body) const {
    // The value is 16 digits, a colon and 88 base64 characters for the 64 signature bytes, 105 in
    // all.
    const ServiceReplyProof proof = SignReply(target, body);
    return minisign::KeyIdFullText(proof.key_id) + ":" +
           minisign::EncodeBase64(proof.signature.data(), proof.signature.size());
  }

 private:
  minisign::PublicKey public_key_;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

// ---------------------------------------------------------------------------------------------
// Request targets

TEST(ServiceRequestTargetTest, NonceIsTheLastParameterInUnpaddedBase64Url) {
  ServiceNonce nonce;
  // The bytes start 1, 54, 107, which encode to "ATZr". The complete text contains both "-" and
  // "_", so the standard alphabet would fail the comparison.
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(1 + i * 53);
  const std::string nonce_text = minisign::EncodeBase64Url(nonce.data(), nonce.size());
  // 32 bytes are ten groups of three and two bytes over: 40 characters and 3 more, 43 without
  // padding.
  EXPECT_EQ(nonce_text, "ATZroNUKP3Sp3hNIfbLnHFGGu_AlWo_E-S5jmM0CN2w");
  ASSERT_EQ(nonce_text.size(), kServiceNonceTextLength);

  // The nonce joins an existing query with "&" and starts a new one with "?".
  EXPECT_EQ(ServiceRequestTarget(kUpdatePath, nonce), std::string(kUpdatePath) + "&n=" + nonce_text);
  EXPECT_EQ(ServiceRequestTarget(kClockPath, nonce), std::string(kClockPath) + "?n=" + nonce_text);
}

TEST(ServiceRequestTargetTest, EachNonceIsFresh) {
  EXPECT_NE(MakeServiceNonce(), MakeServiceNonce());
}

// ---------------------------------------------------------------------------------------------
// Reading the header

const ServiceKey& Key() {
  // Built on the first call, because the tables below use the key while the program's globals are
  // still being initialised. It then lives on, so pointers to it stay valid for every case.
  static const ServiceKey key(1);
  return key;
}

const std::string& GoodValue() {
  // Signed for the update path with nonce 1 and this exact body. The header test must check with
  // the same three, or its valid cases would fail.
  static const std::string value = Key().HeaderValue(ServiceRequestTarget(kUpdatePath, NonceOf(1)), "#,1.0,7\r\n");
  return value;
}

std::string GoodSignatureText() { return GoodValue().substr(GoodValue().find(':') + 1); }

// Well-formed base64 for any number of bytes, used where the decoded length is meant to be the
// thing that is wrong.
std::string Base64Of(std::size_t length) {
  const std::vector<std::uint8_t> bytes(length, 0xA5);
  return minisign::EncodeBase64(bytes.data(), bytes.size());
}

struct HeaderCase {
  const char* name;
  Headers headers;
  // kValid stands for a header that yields a proof; the other values name the reason why none is
  // given.
  ServiceReplyCheck expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ServiceSignatureHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ServiceSignatureHeaderTest, ReadsTheProofOrNamesTheRefusal) {
  const HeaderCase& c = GetParam();
  const ServiceProofReading reading = ReadServiceSignatureHeader(c.headers);
  EXPECT_EQ(reading.refusal, c.expected) << ServiceReplyCheckText(reading.refusal);
  // A proof is present exactly when there is no refusal, so a caller cannot get both or neither.
  ASSERT_EQ(reading.proof.has_value(), c.expected == ServiceReplyCheck::kValid);
  if (reading.proof) {
    EXPECT_EQ(reading.proof->key_id, kKeyId);
    // Verifying the proof shows that the signature bytes came through the header intact, which
    // comparing the key id alone would not.
    EXPECT_EQ(CheckServiceReply(Key().PublicKey(), ServiceRequestTarget(kUpdatePath, NonceOf(1)), "#,1.0,7\r\n",
                                *reading.proof),
              ServiceReplyCheck::kValid);
  }
}

// The name matches in either letter case, and blanks around the value are dropped but still count
// towards the limit: GoodValue padded to the limit passes, and one more blank is too long.
// Repetition is reported before length, as TwiceOneOverTheCap shows, and an empty second header
// counts as a repetition too. Without a colon the value is malformed; with a colon and nothing
// behind it the signature decodes to zero bytes and has the wrong length.
const HeaderCase kHeaderCases[] = {
    {"Alone", {{"X-Corvane-Signature", GoodValue()}}, ServiceReplyCheck::kValid},
    {"AmongOthers",
     {{"Content-Type", "text/plain"}, {"X-Corvane-Signature", GoodValue()}, {"Content-Length", "9"}},
     ServiceReplyCheck::kValid},
    {"NameInOtherCase", {{"x-CORVANE-signature", GoodValue()}}, ServiceReplyCheck::kValid},
    {"BlanksAround", {{"X-Corvane-Signature", " \t " + GoodValue() + "\t "}}, ServiceReplyCheck::kValid},
    {"KeyIdInLowerCase",
     {{"X-Corvane-Signature", "afcd367b5892de7b:" + GoodSignatureText()}},
     ServiceReplyCheck::kValid},
    {"Missing", {{"Content-Type", "text/plain"}}, ServiceReplyCheck::kSignatureMissing},
    {"NoHeadersAtAll", {}, ServiceReplyCheck::kSignatureMissing},
    {"LongerName", {{"X-Corvane-Signatures", GoodValue()}}, ServiceReplyCheck::kSignatureMissing},
    {"Twice",
     {{"X-Corvane-Signature", GoodValue()}, {"X-Corvane-Signature", GoodValue()}},
     ServiceReplyCheck::kSignatureRepeated},
    {"TwiceInOtherCases",
     {{"X-Corvane-Signature", GoodValue()}, {"x-corvane-signature", ""}},
     ServiceReplyCheck::kSignatureRepeated},
    {"EmptyValue", {{"X-Corvane-Signature", ""}}, ServiceReplyCheck::kSignatureMalformed},
    {"NoKeyId", {{"X-Corvane-Signature", GoodSignatureText()}}, ServiceReplyCheck::kSignatureMalformed},
    {"KeyIdWithoutLeadingZeros",
     {{"X-Corvane-Signature", "FCD367B5892DE7B:" + GoodSignatureText()}},
     ServiceReplyCheck::kKeyIdMalformed},
    {"KeyIdOfSeventeenDigits",
     {{"X-Corvane-Signature", "0AFCD367B5892DE7B:" + GoodSignatureText()}},
     ServiceReplyCheck::kKeyIdMalformed},
    {"KeyIdNotHex",
     {{"X-Corvane-Signature", "AFCD367B5892DE7G:" + GoodSignatureText()}},
     ServiceReplyCheck::kKeyIdMalformed},
    {"BlankBeforeColon",
     {{"X-Corvane-Signature", "AFCD367B5892DE7B :" + GoodSignatureText()}},
     ServiceReplyCheck::kKeyIdMalformed},
    {"BlankAfterColon",
     {{"X-Corvane-Signature", "AFCD367B5892DE7B: " + GoodSignatureText()}},
     ServiceReplyCheck::kSignatureNotBase64},
    {"Base64UrlAlphabet",
     {{"X-Corvane-Signature", std::string(kKeyIdText) + ":" + Base64Of(61) + "-_8="}},
     ServiceReplyCheck::kSignatureNotBase64},
    {"Base64WithoutPadding",
     {{"X-Corvane-Signature", GoodValue().substr(0, GoodValue().size() - 2)}},
     ServiceReplyCheck::kSignatureNotBase64},
    {"Base64WithLineBreak",
     {{"X-Corvane-Signature", GoodValue().substr(0, 40) + "\n" + GoodValue().substr(40)}},
     ServiceReplyCheck::kSignatureNotBase64},
    {"SecondColon",
     {{"X-Corvane-Signature", std::string(kKeyIdText) + ":" + kKeyIdText + ":" + GoodSignatureText()}},
     ServiceReplyCheck::kSignatureNotBase64},
    {"SixtyThreeBytes",
     {{"X-Corvane-Signature", std::string(kKeyIdText) + ":" + Base64Of(63)}},
     ServiceReplyCheck::kSignatureWrongLength},
    {"SixtyFiveBytes",
     {{"X-Corvane-Signature", std::string(kKeyIdText) + ":" + Base64Of(65)}},
     ServiceReplyCheck::kSignatureWrongLength},
    {"NoSignature", {{"X-Corvane-Signature", std::string(kKeyIdText) + ":"}}, ServiceReplyCheck::kSignatureWrongLength},
    {"BlanksUpToTheCap",
     {{"X-Corvane-Signature", GoodValue() + std::string(kServiceSignatureValueLimit - GoodValue().size(), ' ')}},
     ServiceReplyCheck::kValid},
    {"OverTheCap",
     {{"X-Corvane-Signature", GoodValue() + std::string(kServiceSignatureValueLimit + 1 - GoodValue().size(), ' ')}},
     ServiceReplyCheck::kSignatureTooLong},
    {"TwiceOneOverTheCap",
     {{"X-Corvane-Signature", GoodValue()},
      {"X-Corvane-Signature", std::string(kServiceSignatureValueLimit + 1, 'A')}},
     ServiceReplyCheck::kSignatureRepeated},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceSignatureHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every value cut short is refused, each for what the cut leaves: no colon up to the key id's
// end, then base64 that is not whole groups of four, or whole groups that are too few.
TEST(ServiceSignatureHeaderTest, EveryTruncatedValueIsRefused) {
  const std::string& value = GoodValue();
  const std::size_t colon = value.find(':');
  // The key id has exactly 16 digits, so the colon stands at index 16; the expectations below
  // build on that.
  ASSERT_EQ(colon, 16u);
  for (std::size_t length = 0; length < value.size(); ++length) {
    const ServiceProofReading reading = ReadServiceSignatureValue(value.substr(0, length));
    ServiceReplyCheck expected = ServiceReplyCheck::kSignatureMalformed;
    // At length 16 the id is whole but its colon is still cut off, so the value remains malformed.
    if (length > colon) {
      // length - colon - 1 is the number of base64 characters left. Length 17 leaves none, which
      // is valid base64 for zero bytes and so a wrong length; 18 leaves one, which is not base64;
      // 21 leaves four, which decode to three bytes, again too few.
      expected = (length - colon - 1) % 4 == 0 ? ServiceReplyCheck::kSignatureWrongLength
                                               : ServiceReplyCheck::kSignatureNotBase64;
    }
    EXPECT_FALSE(reading.proof.has_value()) << "length " << length;
    EXPECT_EQ(reading.refusal, expected) << "length " << length;
  }
  // The uncut value must still read, so the refusals above are due to the cuts.
  EXPECT_TRUE(ReadServiceSignatureValue(value).proof.has_value());
}

// ---------------------------------------------------------------------------------------------
// Checking a reply

const std::string kProductSha256 = std::string(64, 'a');
// Has to stay above kTamperCases, like the product digest: globals of one file are initialised
// from top to bottom, and the table reads both while it is being filled.
const std::string kLibrarySha256 = std::string(64, 'b');

// A complete update reply of five items in which only the product digest varies, so a case can
// exchange that digest and nothing else.
std::string UpdateBody(const std::string& product_sha256) {
  return "#,2.4.1.7,$0BADF00D," + product_sha256 + "," + kLibrarySha256 + "\r\n";
}

struct TamperCase {
  const char* name;
  // What the service signed...
  ServiceNonce signed_nonce;
  const char* signed_path;
  std::string signed_body;
  // ...and what the launcher checks it as.
  std::string received_body;
  // Not owned: it points to one of the function-local keys, which outlast the table.
  const ServiceKey* signer;
  ServiceReplyCheck expected;
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class ServiceReplyTamperTest : public ::testing::TestWithParam<TamperCase> {};

// Carries the expected id on a different key, so the id comparison lets it through and only the
// signature check can refuse it.
const ServiceKey& OtherKeySameId() {
  static const ServiceKey key(2);
  return key;
}

// Here the signature would fail as well, but the expected result is the id mismatch, so the ids
// must be compared before the signature is judged.
const ServiceKey& OtherKeyOtherId() {
  static const ServiceKey key(2, minisign::KeyId{1, 2, 3, 4, 5, 6, 7, 8});
  return key;
}

// The launcher sent the update request with nonce 7.
TEST_P(ServiceReplyTamperTest, OnlyTheGenuineReplyToThisRequestVerifies) {
  const TamperCase& c = GetParam();
  // Only the signing side takes path and nonce from the case. The checking side below is fixed to
  // the update path and nonce 7, as the launcher relies on what it sent and not on what the reply
  // claims.
  const ServiceReplyProof proof = c.signer->SignReply(ServiceRequestTarget(c.signed_path, c.signed_nonce), c.signed_body);
  EXPECT_EQ(CheckServiceReply(Key().PublicKey(), ServiceRequestTarget(kUpdatePath, NonceOf(7)), c.received_body, proof),
            c.expected);
}

// Works on its own copy of the text, and index must lie inside it. With index 5 and bit 0, the "."
// after "#,2.4" changes from 0x2E to 0x2F, a "/".
std::string FlipBit(std::string text, std::size_t index, int bit) {
  text[index] = static_cast<char>(text[index] ^ (1 << bit));
  return text;
}

// The signature covers bytes, not meaning: the digest in upper case stands for the same digits
// with other letters, and it fails. In ClockReplyServedForUpdate body and nonce agree and only the
// path differs; in RecordedForEarlierNonce only the nonce does. An empty body can be signed like
// any other, so it is no special case.
const TamperCase kTamperCases[] = {
    {"Genuine", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(kProductSha256), &Key(),
     ServiceReplyCheck::kValid},
    {"BodyBitFlipped", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256),
     FlipBit(UpdateBody(kProductSha256), 5, 0), &Key(), ServiceReplyCheck::kSignatureInvalid},
    {"BodyLastByteFlipped", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256),
     FlipBit(UpdateBody(kProductSha256), UpdateBody(kProductSha256).size() - 1, 7), &Key(),
     ServiceReplyCheck::kSignatureInvalid},
    {"BodyCutShort", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256),
     UpdateBody(kProductSha256).substr(0, 20), &Key(), ServiceReplyCheck::kSignatureInvalid},
    {"BodyWithMore", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(kProductSha256) + "x", &Key(),
     ServiceReplyCheck::kSignatureInvalid},
    {"OtherProductSha256", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(std::string(64, 'c')),
     &Key(), ServiceReplyCheck::kSignatureInvalid},
    {"ProductSha256InUpperCase", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256),
     UpdateBody(std::string(64, 'A')), &Key(), ServiceReplyCheck::kSignatureInvalid},
    {"ClockReplyServedForUpdate", NonceOf(7), kClockPath, "#,25/03/2024,14:07:33", "#,25/03/2024,14:07:33", &Key(),
     ServiceReplyCheck::kSignatureInvalid},
    {"RecordedForEarlierNonce", NonceOf(6), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(kProductSha256),
     &Key(), ServiceReplyCheck::kSignatureInvalid},
    {"OtherKeyWithTheSameId", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(kProductSha256),
     &OtherKeySameId(), ServiceReplyCheck::kSignatureInvalid},
    {"OtherKeyId", NonceOf(7), kUpdatePath, UpdateBody(kProductSha256), UpdateBody(kProductSha256),
     &OtherKeyOtherId(), ServiceReplyCheck::kKeyIdMismatch},
    {"EmptyBody", NonceOf(7), kUpdatePath, "", "", &Key(), ServiceReplyCheck::kValid},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceReplyTamperTest, ::testing::ValuesIn(kTamperCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parts are kept apart by NUL bytes: moving the boundary between target and body, or
// leaving out the context, gives another message.
TEST(ServiceReplyCheckTest, SignedMessageKeepsItsPartsApart) {
  const std::string target = ServiceRequestTarget(kUpdatePath, NonceOf(7));
  // The context is 18 characters, and the length 19 takes in the NUL behind them. A second NUL
  // stands between target and body.
  EXPECT_EQ(ServiceSignedMessage(target, "#,1"), std::string("corvane-service-v1\0", 19) + target + '\0' + "#,1");
  // Simply joined, both splits would read target, "#" and ",1" in the same order and share one
  // signature; the NUL falls in a different place in each and tells them apart.
  const ServiceReplyProof moved = Key().SignReply(target + "#", ",1");
  EXPECT_EQ(CheckServiceReply(Key().PublicKey(), target, "#,1", moved), ServiceReplyCheck::kSignatureInvalid);
  // Signed through Sign directly, since SignReply would add the context. The key is the right one,
  // so the missing prefix alone causes the refusal.
  const ServiceReplyProof without_context = Key().Sign(target + '\0' + "#,1");
  EXPECT_EQ(CheckServiceReply(Key().PublicKey(), target, "#,1", without_context), ServiceReplyCheck::kSignatureInvalid);
}

TEST(ServiceReplyCheckTest, EveryResultHasItsOwnText) {
  std::vector<std::string> texts;
  // Steps through the numeric values, so it relies on kValid coming first, kSignatureInvalid last
  // and no gaps between. A result added after kSignatureInvalid would not be reached until this
  // bound is moved.
  for (int check = static_cast<int>(ServiceReplyCheck::kValid);
       check <= static_cast<int>(ServiceReplyCheck::kSignatureInvalid); ++check) {
    const std::string text = ServiceReplyCheckText(static_cast<ServiceReplyCheck>(check));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    texts.push_back(text);
  }
}

}  // namespace
}  // namespace corvane::service
