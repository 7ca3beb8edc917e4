/*
 * Checks the library's settings through their two faces: korvan_set_setting writes by name,
 * library_setting reads by enum value. The settings are shared by the whole process, so the
 * fixture resets them on both sides of each test. One table of names and defaults drives the
 * general checks, and the rest cover empty values, ownership of the text and use from two threads.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_library_settings(); }
    void TearDown() override { reset_library_settings(); }
};

struct SettingCase {
    KorvanSetting setting;
    const char* name;
    const char* defaultValue;
};

// A row ties the enum value used for reading to the name used for writing and to the value
// expected after a reset.
const SettingCase kSettings[] = {
    {KorvanSetting::S3Endpoint, "S3Endpoint", "s3.amazonaws.com"},
    {KorvanSetting::EC2Endpoint, "EC2Endpoint", "ec2.amazonaws.com"},
    {KorvanSetting::SimpleDBEndpoint, "SimpleDBEndpoint", "sdb.amazonaws.com"},
    {KorvanSetting::UpdateEndpoint, "UpdateEndpoint", ""},
    {KorvanSetting::CABundle, "CABundle", "/etc/ssl/certs/ca-certificates.crt"},
    {KorvanSetting::CustomerServiceEmail, "CustomerServiceEmail", "aws@amazon.com"},
    {KorvanSetting::SignUpAddress, "SignUpAddress", "http://aws.amazon.com/s3"},
};

TEST_F(SettingsTest, DefaultsSetAndResetByName) {
    for (const SettingCase& c : kSettings) {
        EXPECT_EQ(library_setting(c.setting), c.defaultValue) << c.name;
        const std::string value = std::string("value of ") + c.name;
        EXPECT_EQ(korvan_set_setting(c.name, value.c_str()), KorvanErrorNone) << c.name;
        EXPECT_EQ(library_setting(c.setting), value) << c.name;
        // Each name reaches its own setting only.
        for (const SettingCase& other : kSettings) {
            if (other.setting != c.setting) {
                EXPECT_EQ(library_setting(other.setting), other.defaultValue)
                    << c.name << " changed " << other.name;
            }
        }
        // Puts the defaults back before the next row, whose checks expect every other setting to
        // be untouched.
        reset_library_settings();
    }
}

TEST_F(SettingsTest, BadNamesAndValuesAreRefusedAndChangeNothing) {
    struct BadCase {
        const char* name;
        const char* value;
    };
    // Names must match exactly: neither a difference in case nor a trailing space is forgiven.
    const BadCase cases[] = {
        {nullptr, "x"},         {"S3Endpoint", nullptr}, {nullptr, nullptr},
        {"NoSuchSetting", "x"}, {"s3endpoint", "x"},     {"", "x"},
        {"S3Endpoint ", "x"},
    };
    for (const BadCase& c : cases) {
        EXPECT_EQ(korvan_set_setting(c.name, c.value), KorvanErrorInvalidArgument)
            << (c.name ? c.name : "(null)");
    }
    for (const SettingCase& c : kSettings) {
        EXPECT_EQ(library_setting(c.setting), c.defaultValue) << c.name;
    }
}

// For this setting an empty text means "back to the default", so the path set first must not
// survive it.
TEST_F(SettingsTest, EmptyCertificateBundleRestoresTheDefault) {
    ASSERT_EQ(korvan_set_setting("CABundle", "/tmp/bundle.pem"), 0);
    EXPECT_EQ(library_setting(KorvanSetting::CABundle), "/tmp/bundle.pem");
    ASSERT_EQ(korvan_set_setting("CABundle", ""), 0);
    EXPECT_EQ(library_setting(KorvanSetting::CABundle), "/etc/ssl/certs/ca-certificates.crt");
}

TEST_F(SettingsTest, EmptyUpdateEndpointIsKept) {
    // A non-empty value goes in first, so the empty one has something to displace.
    ASSERT_EQ(korvan_set_setting("UpdateEndpoint", "updates.example"), 0);
    ASSERT_EQ(korvan_set_setting("UpdateEndpoint", ""), 0);
    EXPECT_EQ(library_setting(KorvanSetting::UpdateEndpoint), "");
}

TEST_F(SettingsTest, ValueIsCopied) {
    char value[] = "s3.one.example";
    ASSERT_EQ(korvan_set_setting("S3Endpoint", value), 0);
    // Changes the caller's buffer to "s3.Xne.example" after the call; the stored text must not
    // follow.
    value[3] = 'X';
    EXPECT_EQ(library_setting(KorvanSetting::S3Endpoint), "s3.one.example");
}

TEST_F(SettingsTest, ReadersSeeWholeValuesWhileAWriterSets) {
    // Different letters and lengths make any mixture of the two values unequal to both.
    const std::string first(200, 'a');
    const std::string second(300, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::string value = library_setting(KorvanSetting::EC2Endpoint);
            // The default counts as whole too, since the reader may run before the first write.
            if (value != first && value != second && value != "ec2.amazonaws.com") {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        korvan_set_setting("EC2Endpoint", (i % 2 == 0 ? first : second).c_str());
    }
    // The flag must be set before the join, or the reader would never leave its loop.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
