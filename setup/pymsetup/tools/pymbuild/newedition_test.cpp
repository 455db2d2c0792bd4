// `pymbuild new`: the placeholders filled and escaped per file, the values, and the folder rules.
#include "newedition.h"

#include <gtest/gtest.h>

#include <regex>

#include "testfolder.h"
#include "zipwriter.h"

namespace pymbuild {
namespace {

namespace fs = std::filesystem;

TemplateValues Values(const std::string& name, const std::string& company) {
    return TemplateValues{name, "AcmeNotes", company, "{2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", "2026"};
}

TEST(FillPlaceholders, EscapedPerFileAndOthersKept) {
    const struct {
        const char* text;
        const char* name;
        const char* extension;
        const char* filled;
    } cases[] = {
        {"name = \"{{name}}\"", "Acme Notes", ".lua", "name = \"Acme Notes\""},
        {"name = \"{{name}}\"", "Say \"hi\" \\o/", ".lua", "name = \"Say \\\"hi\\\" \\\\o/\""},
        {"<Label text=\"{{name}}\"/>", "A & B <\"x\">", ".xml", "<Label text=\"A &amp; B &lt;&quot;x&quot;&gt;\"/>"},
        {"{{name}} by {{company}}", "A & \"B\" \\", ".txt", "A & \"B\" \\ by Acme Ltd."},
        {"# {{name}}", "Notes", ".md", "# Notes"},
        {"{{id}}Setup.exe {{guid}} {{year}}", "x", ".lua",
         "AcmeNotesSetup.exe {2F1B0C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D} 2026"},
        {"{{other}} {{ name }} {{name} {{{name}}}", "N", ".txt", "{{other}} {{ name }} {{name} {N}"},
        {"{{", "N", ".lua", "{{"},
        {"", "N", ".xml", ""},
        {"{{name}}{{name}}", "", ".lua", ""},
        {"Café {{name}}", "Noté ☕", ".xml", "Café Noté ☕"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillPlaceholders(c.text, Values(c.name, "Acme Ltd."), c.extension), c.filled) << c.text << c.name;
}

TEST(ValuesFor, IdCompanyGuidAndYear) {
    const struct {
        const char* name;
        const char* id;
    } ids[] = {{"Acme Notes", "AcmeNotes"},
               {"Ünïcode 2 Go!", "ncode2Go"},
               {"笔记", "MyApp"},
               {"", "MyApp"},
               {"a-b_c.d", "abcd"}};
    for (const auto& c : ids) EXPECT_EQ(ValuesFor(c.name, std::nullopt, 0).id, c.id) << c.name;
    const TemplateValues v = ValuesFor("Acme Notes", std::nullopt, 1767225600);  // 2026-01-01
    EXPECT_EQ(v.company, "Acme Notes Developers");
    EXPECT_EQ(v.year, "2026");
    EXPECT_EQ(ValuesFor("Acme", std::string("Acme Ltd."), 0).company, "Acme Ltd.");
    EXPECT_TRUE(std::regex_match(
        v.guid, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
        << v.guid;
    EXPECT_NE(v.guid, ValuesFor("Acme Notes", std::nullopt, 0).guid);
}

class NewEditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("template/edition.lua", "name = \"{{name}}\"\n");
        folder_.Write("template/skin/Layout/Layout.xml", "<Label text=\"{{name}}\"/>\n");
        folder_.Write("template/payload/app.bin", "{{name}}");
    }
    bool Run(const std::string& target, bool force = false, std::optional<std::string> name = "A & \"B\"") {
        diagnostics_ = Diagnostics();
        NewEditionOptions options;
        options.folder = folder_.Path() / target;
        options.templateFolder = folder_.Path() / "template";
        options.name = std::move(name);
        options.force = force;
        return NewEdition(options, diagnostics_, written_);
    }
    std::string Read(const std::string& file) {
        std::string text;
        ReadWholeFile(folder_.Path() / file, text);
        return text;
    }
    std::string Messages() const {
        std::string all;
        for (const Diagnostic& d : diagnostics_.List()) all += d.Text() + "\n";
        return all;
    }
    test::Folder folder_;
    Diagnostics diagnostics_;
    std::vector<fs::path> written_;
};

TEST_F(NewEditionTest, WritesTheTemplateFilled) {
    ASSERT_TRUE(Run("out/My Notes")) << Messages();
    EXPECT_EQ(written_.size(), 3u);
    EXPECT_EQ(Read("out/My Notes/edition.lua"), "name = \"A & \\\"B\\\"\"\n");
    EXPECT_EQ(Read("out/My Notes/skin/Layout/Layout.xml"), "<Label text=\"A &amp; &quot;B&quot;\"/>\n");
    EXPECT_EQ(Read("out/My Notes/payload/app.bin"), "{{name}}") << "no text file: copied as it is";
    // Without --name the folder's name is the product's.
    ASSERT_TRUE(Run("Acme Notes", false, std::nullopt)) << Messages();
    EXPECT_EQ(Read("Acme Notes/edition.lua"), "name = \"Acme Notes\"\n");
}

TEST_F(NewEditionTest, RefusesWhatCouldLoseOrLeave) {
    folder_.Write("full/mine.txt", "the user's");
    EXPECT_FALSE(Run("full"));
    EXPECT_NE(Messages().find("the folder is not empty (--force writes the template into it)"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_.Path() / "full" / "edition.lua"));
    // --force writes into it, the user's own file kept.
    ASSERT_TRUE(Run("full", true)) << Messages();
    EXPECT_EQ(Read("full/mine.txt"), "the user's");
    // A link on the way out of the folder: nothing is written, not even the files before it.
    fs::create_directories(folder_.Path() / "outside");
    fs::create_directories(folder_.Path() / "linked");
    fs::create_directory_symlink(folder_.Path() / "outside", folder_.Path() / "linked" / "skin");
    EXPECT_FALSE(Run("linked", true));
    EXPECT_NE(Messages().find("linked/skin: a link (new writes no file through a link)"), std::string::npos)
        << Messages();
    EXPECT_TRUE(fs::is_empty(folder_.Path() / "outside"));
    EXPECT_FALSE(fs::exists(folder_.Path() / "linked" / "edition.lua"));
    folder_.Write("afile", "x");
    EXPECT_FALSE(Run("afile", true));
    EXPECT_NE(Messages().find("not a folder"), std::string::npos);
    EXPECT_FALSE(Run("named", false, std::string("bad\nname")));
    EXPECT_NE(Messages().find("a control character"), std::string::npos);
    EXPECT_FALSE(Run("named", false, std::string("")));
    EXPECT_NE(Messages().find("--name: the edition needs a name"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_.Path() / "named" / "edition.lua"));
    fs::remove_all(folder_.Path() / "template");
    EXPECT_FALSE(Run("other"));
    EXPECT_NE(Messages().find("no template folder here (--template DIR names another)"), std::string::npos);
}

}  // namespace
}  // namespace pymbuild
