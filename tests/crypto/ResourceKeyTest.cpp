// An executable with a key resource (id 165, type 256) checks language files with
// that key, not with the key compiled into the build.
#include <gtest/gtest.h>

#include "crypto/PublicKey.h"
#include "crypto/SignedFile.h"
#include "tests/crypto/WinTestFiles.h"

namespace {

TEST(ResourceKey, TheResourceKeyWins)
{
    std::string strFile = ReadBytes(Fixture(L"otherkey\\public.key"));
    PublicKey expected, actual;
    ASSERT_TRUE(ParsePublicKey((const uint8_t*)strFile.data(), strFile.size(), expected));
    ASSERT_TRUE(GetInstallerPublicKey(actual));
    EXPECT_EQ(0, memcmp(expected.abModulus, actual.abModulus, expected.u2ModulusLength));

    uint32_t u4Length = 0;
    EXPECT_EQ(1, ReadSignedFile(Fixture(L"other\\InstallConfig_EN.ini").c_str(), nullptr, &u4Length));
    EXPECT_EQ(ReadBytes(HostPath(VANTOR_CRYPTO_SAMPLE)).size(), u4Length);

    SignedStatus status = SIGNED_OK;
    EXPECT_EQ(0, ReadSignedFileStatus(Fixture(L"InstallConfig_EN.ini").c_str(), nullptr, &u4Length, &status));
    EXPECT_EQ(SIGNED_BAD_SIGNATURE, status);
}

}  // namespace
