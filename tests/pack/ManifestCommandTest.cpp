// The package manager manifest: "vantor-pack installer --manifest" and "vantor-pack
// manifest" on the sample product with stand-in payload files; the three files are
// loaded with Debian's YAML loader and checked against the 1.9.0 schemas by
// validate-manifest.py.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/pack/ManifestValues.h"
#include "tests/pack/PackTestFiles.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/PackageManifest.h"
#include "tools/pack/PackageReader.h"
#include "tools/pack/PeResources.h"
#include "tools/pack/YamlWriter.h"

namespace {

// Build-defined paths. VALIDATOR already carries the interpreter in front of the script, so it is
// only ever pasted at the start of a shell command.
const std::string PACK = VANTOR_PACK_EXE;
const std::string SAMPLE = VANTOR_SAMPLE_SOURCE;
const std::string VALIDATOR = std::string("/usr/bin/python3 ") + VANTOR_MANIFEST_VALIDATOR;
const std::string SCHEMAS = VANTOR_MANIFEST_SCHEMAS;
// Passed as --installer-url and expected back unchanged as InstallerUrl. The quoting test appends
// a query and a fragment to it.
const std::string URL = "https://quillassist.example/download/Setup.exe";
const std::string SAMPLE_ID = "QuillSampleWorks.QuillAssist";
// Expected twice: as the installer's ProductCode and as the ProductCode of the Add/Remove Programs
// entry.
const char SAMPLE_CODE[] = "{5B0C7A4E-2F61-4C1B-9E3A-7D2F1A6C8B90}";

// access with F_OK also succeeds for folders. The refusal test relies on this when it checks that
// no manifest folder was created.
bool FileExists(const std::string& strPath)
{
    return access(strPath.c_str(), F_OK) == 0;
}

// Wraps the argument in single quotes for the POSIX shell that system() runs. An embedded quote
// closes the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'. Paths, URLs
// and licences go through this because some contain '#', '?', ':' or spaces.
std::string Quoted(const std::string& strArg)
{
    std::string strOut = "'";
    for (char c : strArg)
        strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strOut + "'";
}

// Each test gets a fresh temporary folder. The key pair is made once per suite and shared, since
// every build signs with the same private.key.
class ManifestCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char szDir[] = "/tmp/vantor-manifest-keys-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        s_strKeys = szDir;
        std::string strError;
        ASSERT_TRUE(GenerateKeyFiles(s_strKeys, 1024, strError)) << strError;
    }
    static void TearDownTestSuite() { Shell("rm -rf " + Quoted(s_strKeys)); }

    void SetUp() override
    {
        char szDir[] = "/tmp/vantor-manifest-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        _strDir = szDir;
        // Creates payload/, an empty out/ and stub.exe, the three inputs InstallerCommand names.
        WriteStandInSources(_strDir);
        // Reset for each test so that an edited English document from an earlier test never leaks
        // into this one.
        _strEnglish = SAMPLE + "/lang/InstallConfig_EN.xml";
    }
    void TearDown() override { Shell("rm -rf " + Quoted(_strDir)); }

    // "vantor-pack installer" on the sample with the English document _strEnglish, then ARGS.
    std::string InstallerCommand(const std::string& strArgs) const
    {
        // _strEnglish is read when the string is built, so EnglishWith or any reassignment must
        // come before the call. The output always goes to out/Setup.exe, where Validate and the
        // manifest subcommand look for it. strArgs is appended unquoted, so callers quote their
        // own values.
        return "installer --stub " + Quoted(_strDir + "/stub.exe") + " --payload " + Quoted(_strDir + "/payload") +
               " --config " + Quoted(SAMPLE + "/InstallConfig.xml") + " --lang-cn " +
               Quoted(SAMPLE + "/lang/InstallConfig_CN.xml") + " --lang-tc " +
               Quoted(SAMPLE + "/lang/InstallConfig_TC.xml") + " --lang-en " + Quoted(_strEnglish) + " --key " +
               Quoted(s_strKeys + "/private.key") + " -o " + Quoted(_strDir + "/out/Setup.exe") + " " + strArgs;
    }

    // Runs vantor-pack; its standard error goes to _strError.
    int Pack(const std::string& strArgs)
    {
        // Only standard error is captured, into a file that each call overwrites. A command ended
        // by a signal yields -1 from Shell, so it never matches an expected 0 or 1.
        int nExit = Shell(PACK + " " + strArgs + " 2>" + Quoted(_strDir + "/stderr"));
        _strError = ReadFile(_strDir + "/stderr");
        return nExit;
    }

    // validate-manifest.py on a folder: its exit code, and the values it loaded.
    int Validate(const std::string& strManifestDir, std::map<std::string, ManifestValue>& values)
    {
        std::string strValues = _strDir + "/values.txt";
        // Removing the old values file first means that a validator which fails before writing
        // leaves values empty, instead of holding the previous run's values.
        unlink(strValues.c_str());
        int nExit = Shell(VALIDATOR + " " + Quoted(SCHEMAS) + " " + Quoted(strManifestDir) + " --setup " +
                          Quoted(_strDir + "/out/Setup.exe") + " --values " + Quoted(strValues) + " 2>" +
                          Quoted(_strDir + "/validator.err"));
        _strError = ReadFile(_strDir + "/validator.err");
        // An unreadable or empty values file parses to an empty map, so callers check the exit
        // code before trusting values.
        values = ParseManifestValues(ReadFile(strValues));
        return nExit;
    }

    // The sample's English document with PropertyTable values replaced.
    void EnglishWith(const std::map<std::string, std::string>& properties)
    {
        // Always starts from the sample's unedited document, so a second call keeps only the
        // second set of changes.
        std::string strText = ReadFile(SAMPLE + "/lang/InstallConfig_EN.xml");
        for (const auto& p : properties) {
            std::string strOpen = "<" + p.first + ">", strClose = "</" + p.first + ">";
            // Each element is looked up after <PropertyTable>, so a same-named element elsewhere
            // is left alone. A missing PropertyTable makes the start npos, and the search from
            // npos fails the assertion too. A fatal failure here returns only from this helper,
            // not from the test.
            size_t nStart = strText.find(strOpen, strText.find("<PropertyTable>"));
            ASSERT_NE(std::string::npos, nStart) << p.first;
            size_t nEnd = strText.find(strClose, nStart);
            // Only the text between the tags is replaced, and it is inserted without XML escaping.
            // For ProductName "-Quill: 'Assist' #1\\nNext", the quoting test expects the backslash
            // and n to reach the manifest as CR LF.
            strText.replace(nStart + strOpen.size(), nEnd - nStart - strOpen.size(), p.second);
        }
        // From here on, InstallerCommand passes the edited copy instead of the sample's file.
        _strEnglish = _strDir + "/InstallConfig_EN.xml";
        WriteFile(_strEnglish, strText);
    }

    // Set once per suite and read by every test's InstallerCommand.
    static std::string s_strKeys;
    std::string _strDir;
    std::string _strEnglish;
    // Standard error of the most recent Pack or Validate; each call replaces it.
    std::string _strError;
};
std::string ManifestCommand::s_strKeys;

TEST_F(ManifestCommand, SampleManifestPassesTheSchemasAndNamesSetupExe)
{
    const std::string strManifest = _strDir + "/manifest";
    // With --manifest, the installer command writes Setup.exe and the three manifest files in one
    // run.
    ASSERT_EQ(0, Pack(InstallerCommand("--manifest " + Quoted(strManifest) + " --installer-url " + URL)))
        << _strError;
    // Already in sorted order. After the common identifier prefix the names differ at installer,
    // locale and yaml, and i < l < y.
    const std::vector<std::string> names = {SAMPLE_ID + ".installer.yaml", SAMPLE_ID + ".locale.en-US.yaml",
                                            SAMPLE_ID + ".yaml"};
    std::vector<std::string> listed = List(strManifest);
    // List returns the system's directory order, which is unspecified, hence the sort.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(names, listed);

    std::map<std::string, ManifestValue> values;
    ASSERT_EQ(0, Validate(strManifest, values)) << _strError;
    // Each path starts with the file (version, defaultLocale or installer), then the keys, with
    // [n] for list items. The type is what the YAML loader made of the text: "int" for the return
    // codes shows they are written bare, and "str" for the versions shows they did not load as
    // numbers.
    const struct {
        const char* pszPath;
        const char* pszType;
        const char* pszValue;
    } expected[] = {
        {"version.PackageIdentifier", "str", "QuillSampleWorks.QuillAssist"},
        {"version.PackageVersion", "str", "1.0.0.1"},
        {"version.ManifestVersion", "str", "1.9.0"},
        {"defaultLocale.PackageLocale", "str", "en-US"},
        {"defaultLocale.Publisher", "str", "Quill Sample Works"},
        {"defaultLocale.PackageName", "str", "QuillAssist"},
        {"defaultLocale.License", "str", "Proprietary"},
        {"defaultLocale.ShortDescription", "str", "QuillAssist"},
        {"installer.InstallerType", "str", "exe"},
        {"installer.Scope", "str", "machine"},
        {"installer.InstallerSwitches.Silent", "str", "/QUIET"},
        {"installer.InstallerSwitches.SilentWithProgress", "str", "/SILENT"},
        {"installer.InstallerSuccessCodes[0]", "int", "3010"},
        {"installer.ExpectedReturnCodes[0].InstallerReturnCode", "int", "1602"},
        {"installer.ExpectedReturnCodes[0].ReturnResponse", "str", "cancelledByUser"},
        {"installer.ExpectedReturnCodes[1].InstallerReturnCode", "int", "1618"},
        {"installer.ExpectedReturnCodes[1].ReturnResponse", "str", "installInProgress"},
        {"installer.ExpectedReturnCodes[2].InstallerReturnCode", "int", "1638"},
        {"installer.ExpectedReturnCodes[2].ReturnResponse", "str", "downgrade"},
        {"installer.ElevationRequirement", "str", "elevatesSelf"},
        {"installer.UpgradeBehavior", "str", "install"},
        {"installer.ProductCode", "str", SAMPLE_CODE},
        // What Setup.exe writes into its Add/Remove Programs entry in English.
        {"installer.AppsAndFeaturesEntries[0].DisplayName", "str", "QuillAssist"},
        {"installer.AppsAndFeaturesEntries[0].Publisher", "str", "Quill Sample Works"},
        {"installer.AppsAndFeaturesEntries[0].DisplayVersion", "str", "1.0.0.1"},
        {"installer.AppsAndFeaturesEntries[0].ProductCode", "str", SAMPLE_CODE},
        {"installer.Installers[0].Architecture", "str", "x86"},
        {"installer.Installers[0].InstallerUrl", "str", URL.c_str()},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.pszPath);
        // Checked with count first, because values[] on a missing path would insert an empty entry
        // and only report two mismatches below.
        ASSERT_TRUE(values.count(e.pszPath));
        EXPECT_EQ(e.pszType, values[e.pszPath].strType);
        EXPECT_EQ(e.pszValue, values[e.pszPath].strValue);
    }

    // The digest sha256sum gives, in upper case as the schema's examples have it.
    ASSERT_EQ(0, Shell("sha256sum " + Quoted(_strDir + "/out/Setup.exe") + " >" + Quoted(_strDir + "/sum")));
    // sha256sum prints the hex digest, then two spaces and the path, so the first 64 characters
    // are the digest.
    std::string strSum = ReadFile(_strDir + "/sum").substr(0, 64);
    // Turns the lowercase hex into uppercase. The cast through unsigned char keeps toupper defined
    // for every byte.
    for (char& c : strSum)
        c = (char)toupper((unsigned char)c);
    // A missing InstallerSha256 reads as an empty string here and fails the comparison.
    EXPECT_EQ(strSum, values["installer.Installers[0].InstallerSha256"].strValue);

    // The same files from the finished Setup.exe, whose English file is read back and verified.
    const std::string strAgain = _strDir + "/again";
    // The manifest subcommand rebuilds the files from the finished Setup.exe alone, with the same
    // URL. Each file must equal the first run's byte for byte.
    ASSERT_EQ(0, Pack("manifest " + Quoted(_strDir + "/out/Setup.exe") + " -o " + Quoted(strAgain) +
                      " --installer-url " + URL))
        << _strError;
    for (const std::string& strName : names)
        EXPECT_EQ(ReadFile(strManifest + "/" + strName), ReadFile(strAgain + "/" + strName)) << strName;

    // The validator is no rubber stamp: a file without a required value fails it.
    std::string strLocale = strManifest + "/" + SAMPLE_ID + ".locale.en-US.yaml", strText = ReadFile(strLocale);
    // The License line and its newline are cut out. This leaves YAML that still loads but lacks
    // one required key, so the validator must exit with 1 and name the property.
    size_t nLicense = strText.find("License:");
    ASSERT_NE(std::string::npos, nLicense);
    WriteFile(strLocale, strText.erase(nLicense, strText.find('\n', nLicense) + 1 - nLicense));
    EXPECT_EQ(1, Validate(strManifest, values));
    EXPECT_NE(std::string::npos, _strError.find("'License' is a required property")) << _strError;
}

// A Setup.exe signed with Authenticode: the digest is the signed file's, and the
// manifest command reads the signed file's resources as well.
TEST_F(ManifestCommand, SignedSetupExeGetsTheSignedFilesDigest)
{
    // A self-signed certificate for this test only. -nodes leaves the key unencrypted so
    // vantor-pack can read it without a passphrase, and openssl's standard error is discarded.
    ASSERT_EQ(0, Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Vantor test signer' -keyout " +
                       Quoted(_strDir + "/sign.key") + " -out " + Quoted(_strDir + "/sign.crt") + " 2>/dev/null"));
    const std::string strManifest = _strDir + "/manifest", strAgain = _strDir + "/again";
    // Signing and manifest writing happen in the same run. The validator then gets the signed
    // Setup.exe through --setup, and the manifest subcommand reads that same signed file; both
    // sets of files must agree.
    ASSERT_EQ(0, Pack(InstallerCommand("--sign-cert " + Quoted(_strDir + "/sign.crt") + " --sign-key " +
                                       Quoted(_strDir + "/sign.key") + " --manifest " + Quoted(strManifest) +
                                       " --installer-url " + URL)))
        << _strError;
    std::map<std::string, ManifestValue> values;
    ASSERT_EQ(0, Validate(strManifest, values)) << _strError;
    ASSERT_EQ(0, Pack("manifest " + Quoted(_strDir + "/out/Setup.exe") + " -o " + Quoted(strAgain) +
                      " --installer-url " + URL))
        << _strError;
    // Compared name by name, so the listing order does not matter here.
    for (const std::string& strName : List(strManifest))
        EXPECT_EQ(ReadFile(strManifest + "/" + strName), ReadFile(strAgain + "/" + strName)) << strName;
}

// Values a YAML loader would read as something else unless quoted: a colon, a '#', a
// leading '-', a version that looks like a number, a word that looks like a boolean,
// a line break, and text outside ASCII.
TEST_F(ManifestCommand, ValuesThatNeedQuotingLoadBackUnchanged)
{
    // ProductName packs a leading '-', a colon, quotes, a '#' and a backslash-n. Written bare,
    // "On" would load as a boolean and 1.10 as the float 1.1.
    EnglishWith({{"ProductName", "-Quill: 'Assist' #1\\nNext"}, {"Publisher", "On"}, {"Version", "1.10"}});
    const std::string strManifest = _strDir + "/manifest";
    // The URL gains a query and a '#' fragment. The licence has non-ASCII text, a colon and a '#'.
    // Both the shell quoting and the YAML quoting must carry all of these through.
    ASSERT_EQ(0, Pack(InstallerCommand("--manifest " + Quoted(strManifest) + " --installer-url " +
                                       Quoted(URL + "?a=1#part") + " --license " + Quoted("Frei für alle: siehe #3"))))
        << _strError;
    std::map<std::string, ManifestValue> values;
    ASSERT_EQ(0, Validate(strManifest, values)) << _strError;
    // The derived identifier drops the spaces, the colon and the line break from the product name
    // but keeps '-', the quotes and '#'. It then joins publisher and product with a dot.
    const std::string strId = "On.-Quill'Assist'#1Next";
    const struct {
        const char* pszPath;
        std::string strValue;
    } expected[] = {
        {"version.PackageIdentifier", strId},
        {"version.PackageVersion", "1.10"},
        {"defaultLocale.Publisher", "On"},
        {"defaultLocale.PackageName", "-Quill: 'Assist' #1\r\nNext"},
        {"defaultLocale.License", "Frei für alle: siehe #3"},
        {"installer.AppsAndFeaturesEntries[0].DisplayName", "-Quill: 'Assist' #1\r\nNext"},
        {"installer.AppsAndFeaturesEntries[0].DisplayVersion", "1.10"},
        {"installer.Installers[0].InstallerUrl", URL + "?a=1#part"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.pszPath);
        // Every checked value must load as str; none may turn into a bool, float or null.
        EXPECT_EQ("str", values[e.pszPath].strType);
        EXPECT_EQ(e.strValue, values[e.pszPath].strValue);
    }
    // The identifier also names the files, so quotes and '#' end up in a file name that must
    // exist.
    EXPECT_TRUE(FileExists(strManifest + "/" + strId + ".installer.yaml"));
}

// Each refusal is one line on standard error and exit code 1, and leaves no output.
TEST_F(ManifestCommand, RefusalsAreOneLineAndLeaveNothing)
{
    // A plain build without --manifest. It is moved to Good.exe so that out/Setup.exe is absent
    // again, which lets the loop tell whether a refused installer command created it.
    ASSERT_EQ(0, Pack(InstallerCommand("")));
    ASSERT_EQ(0, rename((_strDir + "/out/Setup.exe").c_str(), (_strDir + "/Good.exe").c_str()));
    const std::string strSetup = Quoted(_strDir + "/Good.exe"), strOut = Quoted(_strDir + "/manifest");
    // A Setup.exe whose English language file was changed after signing.
    {
        CPeImage image;
        std::string strError;
        ASSERT_TRUE(image.Load(_strDir + "/Good.exe", strError)) << strError;
        // The package under resource type 256, id 164 is listed by ReadPackageListOf. Only the
        // English .ini changes, one bit 300 bytes into its data, so that entry must be longer than
        // 300 bytes.
        std::string strPackage = image.Find(PeResourceKey::Id(256), PeResourceKey::Id(164))->strData;
        std::vector<PackageEntry> entries;
        ASSERT_TRUE(ReadPackageListOf(strPackage, "package", entries, strError)) << strError;
        for (const PackageEntry& e : entries) {
            if (e.strPath == "\\PackageFiles\\InstallConfig_EN.ini")
                strPackage[e.u4Offset + 300] ^= 1;
        }
        // The changed package goes back under the same key, and the image is saved as Altered.exe
        // next to Good.exe.
        image.SetResource(PeResourceKey::Id(256), PeResourceKey::Id(164), strPackage);
        ASSERT_TRUE(image.Save(_strDir + "/Altered.exe", strError)) << strError;
    }
    // Each case is a full argument list plus a fragment its error line must contain. The manifest
    // cases read Good.exe, stub.exe or Altered.exe.
    const struct {
        const char* pszName;
        std::string strArgs;
        const char* pszMessage;
    } cases[] = {
        {"installer without a URL", InstallerCommand("--manifest " + strOut), "--installer-url is missing"},
        {"manifest without a URL", "manifest " + strSetup + " -o " + strOut, "--installer-url is missing"},
        {"URL without --manifest", InstallerCommand("--installer-url " + URL), "belongs to --manifest DIR"},
        {"not http", "manifest " + strSetup + " -o " + strOut + " --installer-url ftp://x/Setup.exe",
         "is no http:// or https:// address"},
        {"one-part identifier", "manifest " + strSetup + " -o " + strOut + " --installer-url " + URL +
                                    " --package-id QuillAssist", "is no package identifier"},
        {"short licence", "manifest " + strSetup + " -o " + strOut + " --installer-url " + URL + " --license MI",
         "the licence \"MI\" must have 3 to 512 characters"},
        {"no Setup.exe", "manifest " + Quoted(_strDir + "/stub.exe") + " -o " + strOut + " --installer-url " + URL,
         "is not a Setup.exe made by vantor-pack"},
        {"altered language file", "manifest " + Quoted(_strDir + "/Altered.exe") + " -o " + strOut +
                                      " --installer-url " + URL, "the signature does not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // "installer" has 9 characters, so this is true only for the cases that would build a
        // Setup.exe.
        bool bBuildsSetup = c.strArgs.compare(0, 9, "installer") == 0;
        EXPECT_EQ(1, Pack(c.strArgs));
        // find returning 0 means the program-name prefix sits at the very start of the message.
        EXPECT_EQ(0u, _strError.find("vantor-pack: ")) << _strError;
        EXPECT_NE(std::string::npos, _strError.find(c.pszMessage)) << _strError;
        // The only newline must be the last character, so the message is exactly one line. An
        // empty _strError would pass this check, because size()-1 wraps to npos, but it has
        // already failed the prefix check.
        EXPECT_EQ(_strError.size() - 1, _strError.find('\n')) << "one line: " << _strError;
        // No manifest folder may be left, not even an empty one.
        EXPECT_FALSE(FileExists(_strDir + "/manifest"));
        if (bBuildsSetup) {
            EXPECT_FALSE(FileExists(_strDir + "/out/Setup.exe")) << "refused before Setup.exe is made";
        }
    }

    // A text the installer would leave empty: a property the document lacks.
    std::string strText = ReadFile(SAMPLE + "/lang/InstallConfig_EN.xml");
    // The Publisher element is removed up to, but not including, its line break. The document
    // stays well-formed and simply lacks the property.
    size_t nPublisher = strText.find("<Publisher>");
    strText.erase(nPublisher, strText.find('\n', nPublisher) - nPublisher);
    _strEnglish = _strDir + "/InstallConfig_EN.xml";
    WriteFile(_strEnglish, strText);
    // The refusal must name the missing property and come before Setup.exe is written.
    EXPECT_EQ(1, Pack(InstallerCommand("--manifest " + strOut + " --installer-url " + URL)));
    EXPECT_NE(std::string::npos, _strError.find("PropertyTable/Publisher is missing")) << _strError;
    EXPECT_FALSE(FileExists(_strDir + "/out/Setup.exe"));
}

// The cases show how DerivePackageId cleans its inputs. Spaces, the tab, the escaped bytes and
// symbols such as '/', ':', '?', '<' and '|' are dropped, while ',', '.' and letters like ü are
// kept. Each part is cut to 32 characters: "APublisherWhoseNameIsLongerThanT" is exactly 32.
TEST(PackageId, MadeFromPublisherAndProductName)
{
    const struct {
        const char* pszPublisher;
        const char* pszProduct;
        const char* pszId;  // null: refused
    } cases[] = {
        {"Quill Sample Works", "QuillAssist", "QuillSampleWorks.QuillAssist"},
        {"Quill Works, Inc.", "Quill/Assist: Pro?", "QuillWorks,Inc.QuillAssistPro"},
        {"Müller\xE3\x80\x80Soft\tware", "<Quill> \"|*\\", "MüllerSoftware.Quill"},
        {"A Publisher Whose Name Is Longer Than Thirty-Two", "Q", "APublisherWhoseNameIsLongerThanT.Q"},
        {"...", "QuillAssist", nullptr},
        {"Quill", " ? ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPublisher);
        std::string strId, strError;
        // A null pszId means a refusal is expected. "..." cleans to nothing and " ? " leaves no
        // product, and the error must point to --package-id.
        EXPECT_EQ(c.pszId != nullptr, DerivePackageId(c.pszPublisher, c.pszProduct, strId, strError));
        if (c.pszId) {
            EXPECT_EQ(c.pszId, strId);
            // Every derived identifier must also pass the validity check on its own.
            EXPECT_TRUE(IsValidPackageId(strId));
        } else {
            EXPECT_NE(std::string::npos, strError.find("--package-id")) << strError;
        }
    }
    // Valid identifiers have two to eight dot-separated parts, and non-ASCII letters are allowed.
    for (const char* pszGood : {"A.B", "Quill.Assist.Tools", "a.b.c.d.e.f.g.h", "Müller.Ünïcode"})
        EXPECT_TRUE(IsValidPackageId(pszGood)) << pszGood;
    // Refused: one part, an empty part, a space, a colon, nine parts, and a part of 33 characters,
    // one more than the 32 a derived part reaches above.
    for (const char* pszBad : {"A", "A..B", ".A.B", "A.B.", "A B.C", "A.B:C", "a.b.c.d.e.f.g.h.i",
                               "A.123456789012345678901234567890123"})
        EXPECT_FALSE(IsValidPackageId(pszBad)) << pszBad;
}

}  // namespace
