// The digest inside a signature's signed content, read from its DER bytes
// as the Windows build's signature check gets them from crypt32.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/sfxpack/signing/authenticode_der.h"

namespace sfxpack {
namespace {

using Bytes = std::vector<uint8_t>;

// A DER element of `tag` around `body`, in the short or long length form.
Bytes Der(uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  const size_t n = body.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kSha1Oid = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
// SPC_PE_IMAGE_DATAOBJ, 1.3.6.1.4.1.311.2.1.15
const Bytes kPeImageOid = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0F};

// SpcIndirectDataContent with a digest of `digest` under `oid`; the
// attribute's value `valueBytes` long (a long one needs the long length form).
Bytes IndirectData(const Bytes& oid, const Bytes& digest, size_t valueBytes = 4) {
  const Bytes attribute = Der(0x30, Cat({kPeImageOid, Der(0x30, Bytes(valueBytes, 0x5A))}));
  const Bytes algorithm = Der(0x30, Cat({oid, {0x05, 0x00}}));
  return Der(0x30, Cat({attribute, Der(0x30, Cat({algorithm, Der(0x04, digest)}))}));
}

TEST(IndirectDigest, ReadsTheAlgorithmAndTheDigestBareOrWrapped) {
  const Bytes digest32(32, 0xC3), digest20(20, 0x17);
  struct Case {
    const char* what;
    Bytes content;
    const char* name;
    Bytes digest;
  };
  const Case cases[] = {
      {"bare, SHA-256", IndirectData(kSha256Oid, digest32), "SHA-256", digest32},
      {"bare, SHA-1", IndirectData(kSha1Oid, digest20), "SHA-1", digest20},
      {"long lengths", IndirectData(kSha256Oid, digest32, 300), "SHA-256", digest32},
      {"in an OCTET STRING", Der(0x04, IndirectData(kSha1Oid, digest20)), "SHA-1", digest20},
      {"in an explicit [0]", Der(0xA0, IndirectData(kSha256Oid, digest32, 200)), "SHA-256",
       digest32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string oid, problem;
    Bytes digest;
    ASSERT_TRUE(ReadIndirectDigest(c.content.data(), c.content.size(), &oid, &digest, &problem))
        << problem;
    EXPECT_EQ(DigestNameOfOid(oid), c.name);
    EXPECT_EQ(digest, c.digest);
  }
  // An algorithm without a name here is read and given by number.
  const Bytes other = IndirectData({0x06, 0x03, 0x2A, 0x86, 0x48}, digest20);
  std::string oid, problem;
  Bytes digest;
  ASSERT_TRUE(ReadIndirectDigest(other.data(), other.size(), &oid, &digest, &problem));
  EXPECT_EQ(oid, "1.2.840");
  EXPECT_EQ(DigestNameOfOid(oid), "");
}

TEST(IndirectDigest, RefusesDamagedContentWithoutReadingPastIt) {
  const Bytes good = IndirectData(kSha256Oid, Bytes(32, 1));
  Bytes cut = good;
  cut.resize(good.size() - 1);
  Bytes longer = good;
  longer[1] = 0x7F;  // the outer sequence runs past the end
  Bytes notSequence = good;
  notSequence[0] = 0x31;
  Bytes oidUnended = IndirectData({0x06, 0x02, 0x2A, 0x86}, Bytes(32, 1));
  Bytes hugeLength = good;
  hugeLength.insert(hugeLength.begin() + 1, {0x85, 0, 0, 0, 0});  // five length bytes
  const Bytes noDigest = Der(0x30, Der(0x30, kPeImageOid));
  struct Case {
    const char* what;
    Bytes content;
    const char* problem;
  };
  const Case cases[] = {
      {"empty", {}, "damaged"},
      {"cut by one byte", cut, "damaged"},
      {"a length past the end", longer, "damaged"},
      {"a length of five bytes", hugeLength, "damaged"},
      {"a set where the sequence belongs", notSequence, "holds no digest"},
      {"no DigestInfo", noDigest, "holds no digest"},
      {"an unended identifier", oidUnended, "digest is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string oid, problem;
    Bytes digest;
    EXPECT_FALSE(ReadIndirectDigest(c.content.data(), c.content.size(), &oid, &digest, &problem));
    EXPECT_THAT(problem, testing::HasSubstr(c.problem));
  }
}

}  // namespace
}  // namespace sfxpack
