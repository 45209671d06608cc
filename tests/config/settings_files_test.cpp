#include "config/settings_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/text.h"
#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> settings_text(std::u16string_view lines) {
    std::string bytes;
    utf16le_append(u"\xFEFF", bytes);
    utf16le_append(lines, bytes);
    return {bytes.begin(), bytes.end()};
}

// Sets (or with null, unsets) an environment variable for a scope.
class scoped_env {
  public:
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~scoped_env() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

std::vector<uint8_t> utf8_lines(std::string_view lines) {
    return {lines.begin(), lines.end()};
}

mode_t mode_of(const fs::path& path) {
    struct stat standing {};
    return ::stat(path.c_str(), &standing) == 0 ? standing.st_mode & 07777 : 0;
}

constexpr char16_t shipped_lines[] =
    u"a|First:Setting A|=1\r\n"
    u"b|Second:Setting B|0`Off,1`On=1\r\n"
    u"c|Third:Setting C|inv=3\r\n";

// A program folder with its shipped file (read-only, as installed), and the user's configuration
// folder, not made yet, where XDG_CONFIG_HOME points.
class SettingsFiles : public ::testing::Test {
  protected:
    SettingsFiles() {
        fs::create_directories(program());
        test::write_file(shipped(), settings_text(shipped_lines));
        fs::permissions(shipped(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    fs::path program() const { return dir.file("program"); }
    fs::path shipped() const { return program() / "settings.ini"; }
    fs::path user() const { return dir.file("config") / "korvalen" / "settings.ini"; }
    settings_files files() const { return settings_files(utf8_to_utf16(program().string())); }
    void write_user(std::u16string_view lines) const {
        fs::create_directories(user().parent_path());
        test::write_file(user(), settings_text(lines));
    }
    std::u16string reloaded(const std::u16string& name) const {
        config store;
        return files().load(store) ? store.items.at(name).value.text() : u"";
    }

    test::test_ui ui;
    test::temp_dir dir;
    scoped_env config_home{"XDG_CONFIG_HOME", dir.file("config").c_str()};
};

TEST_F(SettingsFiles, TheUsersFileIsReadAndTheOnlyOneWritten) {
    write_user(u"a|First:Setting A|=7\r\nb|Second:Setting B|0`Off,1`On=0\r\nc|Third:Setting C|inv=3\r\n");
    const std::vector<uint8_t> installed = test::read_file(shipped());
    config store;
    ASSERT_TRUE(files().load(store));
    EXPECT_EQ(store.path(), files().user_path());
    EXPECT_EQ(store.get(u"a").text(), u"7");
    EXPECT_EQ(store.get(u"b").text(), u"0");

    store.items.at(u"a").value = any_type(u"8");
    ASSERT_TRUE(files().save(store));
    EXPECT_EQ(test::read_file(shipped()), installed);
    EXPECT_EQ(reloaded(u"a"), u"8");
    EXPECT_TRUE(ui.log.lines.empty());
}

// Settings kept elsewhere and linked into place stay linked: the save writes the link's target.
TEST_F(SettingsFiles, ALinkedUsersFileIsWrittenThroughItsLink) {
    write_user(u"a|First:Setting A|=7\r\n");
    const fs::path kept = user().parent_path() / "dotfiles-settings.ini";
    fs::rename(user(), kept);
    fs::create_symlink(kept.filename(), user());
    config store;
    ASSERT_TRUE(files().load(store));
    store.items.at(u"a").value = any_type(u"9");
    ASSERT_TRUE(files().save(store));
    EXPECT_TRUE(fs::is_symlink(user()));
    EXPECT_EQ(reloaded(u"a"), u"9");
}

// Loaded from the shipped file, the store's own path is the shipped one: saving must still go to
// the user's file, making its folders private to the user.
TEST_F(SettingsFiles, WithoutAUsersFileTheShippedOneLoadsAndSavingMakesTheUsers) {
    const std::vector<uint8_t> installed = test::read_file(shipped());
    config store;
    ASSERT_TRUE(files().load(store));
    EXPECT_EQ(store.get(u"a").text(), u"1");
    EXPECT_FALSE(fs::exists(dir.file("config")));

    store.items.at(u"a").value = any_type(u"5");
    ASSERT_TRUE(files().save(store));
    EXPECT_EQ(test::read_file(shipped()), installed);
    const std::string written = store.file_bytes();
    EXPECT_EQ(test::read_file(user()), std::vector<uint8_t>(written.begin(), written.end()));
    EXPECT_EQ(mode_of(dir.file("config")), 0700u);
    EXPECT_EQ(mode_of(user().parent_path()), 0700u);
    EXPECT_EQ(mode_of(dir.path()), 0755u) << "a folder that was there keeps its mode";
    EXPECT_EQ(reloaded(u"a"), u"5");
    EXPECT_TRUE(ui.log.lines.empty());
}

// An older user's file gains the settings of the newer shipped one, whole, and keeps its own values;
// nothing is written until the next save.
TEST_F(SettingsFiles, AnOldUsersFileGainsTheSettingsItLacks) {
    write_user(u"a|First:My caption|=9\r\n");
    const std::vector<uint8_t> before = test::read_file(user());
    config store;
    ASSERT_TRUE(files().load(store));

    EXPECT_EQ(store.get(u"a").text(), u"9");
    EXPECT_EQ(store.items.at(u"a").caption, u"My caption");
    const conf_item& added = store.items.at(u"b");
    EXPECT_EQ(added.line(), conf_item(u"b|Second:Setting B|0`Off,1`On=1").line());
    EXPECT_EQ(added.choices.size(), 2u);
    EXPECT_TRUE(store.items.at(u"c").is_invisible());
    EXPECT_EQ(test::read_file(user()), before);

    ASSERT_EQ(ui.log.lines.size(), 1u);
    const std::u16string& note = ui.log.lines[0].text;
    EXPECT_EQ(ui.log.lines[0].image, 0);
    EXPECT_NE(note.find(u" 2 "), std::u16string::npos) << utf16_to_utf8(note);
    EXPECT_NE(note.find(files().shipped_path()), std::u16string::npos) << utf16_to_utf8(note);

    ASSERT_TRUE(files().save(store));
    EXPECT_EQ(reloaded(u"c"), u"3");
    EXPECT_EQ(reloaded(u"a"), u"9");
    EXPECT_EQ(ui.log.lines.size(), 1u) << "a complete file brings no note";
}

// A user's file that is there but gives no settings: the shipped ones are used and the log says
// so. An empty one may be written over; one that cannot be read, or names no setting the program
// knows (another encoding), is kept, since it may hold the user's settings.
TEST_F(SettingsFiles, AnUnusableUsersFileFallsBackToTheShippedOne) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        mode_t mode;
        bool saved;
    } cases[] = {
        {"empty", {}, 0644, true},
        {"a byte order mark alone", settings_text(u""), 0644, true},
        {"unreadable", settings_text(u"a|First:Setting A|=7\r\n"), 0000, false},
        {"saved as UTF-8", utf8_lines("a|First:Setting A|=7\r\n"), 0644, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.log.lines.clear();
        fs::create_directories(user().parent_path());
        test::write_file(user(), c.bytes);
        ::chmod(user().c_str(), c.mode);
        // Open to all, so only the file's own mode stands between the user and replacing it.
        ::chmod(user().parent_path().c_str(), 0777);
        test::unprivileged_files as_a_user;

        config store;
        ASSERT_TRUE(files().load(store));
        EXPECT_EQ(store.get(u"a").text(), u"1");
        ASSERT_EQ(ui.log.lines.size(), 1u);
        EXPECT_EQ(ui.log.lines[0].image, 1);
        EXPECT_NE(ui.log.lines[0].text.find(files().user_path()), std::u16string::npos);

        EXPECT_EQ(files().save(store), c.saved);
        if (c.saved) {
            EXPECT_EQ(test::read_file(user()), settings_text(shipped_lines));
        } else {
            if (c.mode == 0)
                EXPECT_EQ(mode_of(user()), 0u);
            else
                EXPECT_EQ(test::read_file(user()), c.bytes);
            ASSERT_EQ(ui.log.lines.size(), 2u);
            EXPECT_NE(ui.log.lines[1].text.find(u"not saved"), std::u16string::npos);
        }
        fs::remove(user());
    }
}

TEST_F(SettingsFiles, ASaveThatCannotMakeTheFolderIsReported) {
    fs::create_directories(dir.file("config"));
    test::write_file(user().parent_path(), {});  // a file where the folder should go
    config store;
    ASSERT_TRUE(files().load(store));
    EXPECT_FALSE(files().save(store));
    ASSERT_EQ(ui.log.lines.size(), 1u);
    EXPECT_EQ(ui.log.lines[0].image, 1);
    EXPECT_NE(ui.log.lines[0].text.find(files().user_path()), std::u16string::npos);
}

// Where the user's file is, by the XDG base-directory rules.
TEST(SettingsFilesPath, FollowsTheBaseDirectoryRules) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string account_home = entry->pw_dir;
    const struct {
        const char* config_home;
        const char* home;
        std::string user_path;
    } cases[] = {
        {"/x/conf", "/h", "/x/conf/korvalen/settings.ini"},
        {nullptr, "/h", "/h/.config/korvalen/settings.ini"},
        {"", "/h", "/h/.config/korvalen/settings.ini"},
        {"relative/conf", "/h", "/h/.config/korvalen/settings.ini"},
        {"/x/conf", nullptr, "/x/conf/korvalen/settings.ini"},
        {nullptr, nullptr, account_home + "/.config/korvalen/settings.ini"},
        {nullptr, "relative", account_home + "/.config/korvalen/settings.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.config_home ? c.config_home : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        scoped_env config_home("XDG_CONFIG_HOME", c.config_home);
        scoped_env home("HOME", c.home);
        const settings_files files(u"/opt/prog");
        EXPECT_EQ(files.user_path(), utf8_to_utf16(c.user_path));
        EXPECT_EQ(files.shipped_path(), u"/opt/prog/settings.ini");
    }
}

}  // namespace
}  // namespace kvl
