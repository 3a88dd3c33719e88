/*
 * Tests the steps a --resync pass takes before bisync to keep the server's differing versions.
 * conflict_name builds a free name for the aside copy within the byte limit. parse_listing and
 * rfc3339_nanoseconds read the tool's lsjson output, check_versions sorts the shared files into
 * ones that differ, ones whose content must be compared and ones only spelled differently, and
 * parse_check_report reads the comparison's verdicts. The fixture scripts the fake tool by
 * argument position, so that lsjson serves a JSON file per side and check records the names it is
 * asked about. run_one_pass is then checked for the moveto calls it makes, its log lines, and the
 * errors that stop it before bisync.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine_fixture.h"
#include "rclone_manager/conflict_name.h"
#include "rclone_manager/content_check.h"
#include "rclone_manager/resync_versions.h"
#include "util/utf8.h"

namespace rclone_manager {
namespace {

using testing::MatchesRegex;
using Lines = std::vector<std::string>;

// A fixed stamp makes the expected names exact; the live conflict_stamp is only checked against a
// pattern.
constexpr const char* kStamp = "2026-12-16 21-36";

// Builds the long multi-byte names below; a count of zero or less gives an empty string.
std::string repeat(std::string_view part, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

TEST(ConflictName, KeepsFolderAndExtensionAndFitsTheNameLimit) {
  // 250 bytes whose cut falls inside a two-byte letter: 1 + 244 + 1 + 4.
  const std::string long_name = "a" + repeat("\u00e9", 122) + "b.txt";
  // `taken` holds the names the lookup reports as existing; this is what drives the numbered " 2"
  // and " 3" suffixes.
  const struct {
    const char* name;
    std::string path;
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {"plain", "report.txt", {}, "report (server copy 2026-12-16 21-36).txt"},
      {"in a folder", "docs/2026/report.txt", {}, "docs/2026/report (server copy 2026-12-16 21-36).txt"},
      {"no extension", "README", {}, "README (server copy 2026-12-16 21-36)"},
      {"dot file", ".profile", {}, ".profile (server copy 2026-12-16 21-36)"},
      {"dot only in the folder", "v1.2/notes", {}, "v1.2/notes (server copy 2026-12-16 21-36)"},
      {"two extensions, the last kept", "backup.tar.gz", {}, "backup.tar (server copy 2026-12-16 21-36).gz"},
      {"name taken twice",
       "report.txt",
       {"report (server copy 2026-12-16 21-36).txt", "report (server copy 2026-12-16 21-36 2).txt"},
       "report (server copy 2026-12-16 21-36 3).txt"},
      // 255 - 31 (tag) - 4 (".txt") leaves 220 bytes: "a" and 109 letters, the 110th would straddle the limit.
      {"250-byte name cut on a character boundary", long_name, {},
       "a" + repeat("\u00e9", 109) + " (server copy 2026-12-16 21-36).txt"},
      {"the folder does not count", "sub/" + long_name, {},
       "sub/a" + repeat("\u00e9", 109) + " (server copy 2026-12-16 21-36).txt"},
      // An "extension" that leaves no room for the stem is part of the stem.
      {"extension too long to keep", "x." + repeat("e", 240), {}, "x." + repeat("e", 222) + " (server copy 2026-12-16 21-36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // conflict_name asks the predicate about each candidate name and moves on to the next number
    // while the name is taken, as the "name taken twice" case shows.
    const std::string got = conflict_name(c.path, kStamp, [&c](const std::string& name) { return c.taken.contains(name); });
    EXPECT_EQ(got, c.expected);
    // Only the last path component is held to the limit, so "sub/" does not shorten the stem.
    const std::string leaf = got.substr(got.rfind('/') == std::string::npos ? 0 : got.rfind('/') + 1);
    // For long_name: 1 + 109·2 bytes of stem, plus 31 bytes of tag and 4 of ".txt", gives 254,
    // which is within 255.
    EXPECT_LE(leaf.size(), kMaxNameBytes);
    // A cut made inside the two-byte letter would leave invalid UTF-8; this check catches it.
    EXPECT_TRUE(util::is_utf8(got));
  }
  // The live stamp keeps the same shape as kStamp, with a dash between hour and minute.
  EXPECT_THAT(conflict_stamp(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}"));
}

TEST(SideListing, ReadsTheToolsListing) {
  const struct {
    const char* text;
    std::optional<std::int64_t> ns;
  } times[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-16T23:07:03Z", 1797462423'000'000'000},
      {"2026-12-16T23:07:03.359630292Z", 1797462423'359'630'292},
      {"2026-12-17T00:07:03.5+01:00", 1797462423'500'000'000},
      {"2026-12-16T20:37:03-02:30", 1797462423'000'000'000},
      {"2026-12-16 23:07:03Z", std::nullopt},
      {"2026-12-16T23:07:03", std::nullopt},
      {"2026-02-30T23:07:03Z", std::nullopt},
      {"2026-12-16T23:07:03.Z", std::nullopt},
      {"", std::nullopt},
  };
  // Only the full form with a "T", a zone and at least one digit after a dot is read, and an
  // impossible day of the month is rejected. The +01:00 and -02:30 forms name the same instant as
  // the Z form, so all three give the same count.
  for (const auto& t : times) EXPECT_EQ(rfc3339_nanoseconds(t.text), t.ns) << t.text;

  // Folders go into `folders` and files into `files`. A Size of -1 is kept, and an unreadable
  // ModTime gives no time instead of an error.
  const auto files = parse_listing(R"([
{"Path":"docs","Name":"docs","Size":-1,"ModTime":"2026-12-16T23:07:03Z","IsDir":true},
{"Path":"docs/a.txt","Name":"a.txt","Size":3,"ModTime":"2026-12-16T23:07:03Z","IsDir":false},
{"Path":"b␊c.txt","Name":"b␊c.txt","Size":-1,"ModTime":"not a time","IsDir":false}
]
)");
  ASSERT_TRUE(files.ok()) << files.error();
  EXPECT_EQ(files->files,
            (std::vector<ListedFile>{{"docs/a.txt", 3, 1797462423'000'000'000}, {"b␊c.txt", -1, std::nullopt}}));
  EXPECT_EQ(files->folders, (Lines{"docs"}));
  // Empty text, a non-array, an array of non-objects, an entry without a Path, or text after the
  // array all give the same fixed error.
  for (const char* bad : {"", "{}", "[1]", R"([{"Name":"x"}])", "[] trailing"}) {
    EXPECT_EQ(parse_listing(bad).error(), "the file listing could not be read") << bad;
  }
}

TEST(CheckVersions, OnlyFilesOnBothSidesThatThePassWouldOverwrite) {
  // One second in nanoseconds, the unit of the listing's times.
  constexpr std::int64_t s = 1'000'000'000;
  // "naïve.txt" with the letter as one character (form C) and as "i" and a combining mark (form D).
  const std::string composed = "na\u00efve.txt", decomposed = "nai\u0308ve.txt";
  const std::string composed2 = "caf\u00e9.txt", decomposed2 = "cafe\u0301.txt";
  const std::string composed3 = "\u00e0.txt", decomposed3 = "a\u0300.txt";
  const std::vector<ListedFile> local{
      {"bigger.txt", 10, 100 * s},         {"same.txt", 5, 100 * s + s / 2}, {"touched.txt", 5, 100 * s},
      {"touched-back.txt", 5, 200 * s},    {"no-time.txt", 5, std::nullopt}, {"no-size.txt", -1, 100 * s},
      {"local-only.txt", 1, 100 * s},      {"d/x", 7, 100 * s},              {decomposed, 4, 100 * s},
      {decomposed2, 4, 100 * s},           {decomposed3, 4, 100 * s},
  };
  const std::vector<ListedFile> server{
      {"bigger.txt", 11, 100 * s},       {"same.txt", 5, 100 * s}, {"touched.txt", 5, 101 * s},
      {"touched-back.txt", 5, 199 * s},  {"no-time.txt", 5, 100 * s}, {"no-size.txt", 3, 100 * s},
      {"server-only.txt", 1, 100 * s},   {"d/x", 8, 100 * s},      {composed, 9, 100 * s},
      {composed2, 4, 100 * s},           {composed3, 4, 300 * s},
  };
  // For example, bigger.txt (10 against 11 bytes) differs outright, and same.txt is only half a
  // second apart, so it is dropped. touched.txt has equal sizes one second apart, so it is
  // compared. no-size.txt has an unknown local size and matching times, so it is dropped, while
  // no-time.txt has no local time, so it is compared. The one-sided files are absent.
  const VersionCheck check = check_versions(local, server);
  // Each pair is the local name and then the server name, equal when both spell it alike.
  const auto same = [](const std::string& name) { return FilePair{name, name}; };
  // Less than a second apart is the same time; a size the side does not know is no difference by itself;
  // two spellings of one name are one file, as the tool's copying has it.
  EXPECT_EQ(check.differing, (std::vector<FilePair>{same("bigger.txt"), same("d/x"), {decomposed, composed}}));
  EXPECT_EQ(check.to_compare, (std::vector<FilePair>{same("no-time.txt"), same("touched-back.txt"),
                                                     same("touched.txt"), {decomposed3, composed3}}));
  EXPECT_EQ(check.respell, (std::vector<FilePair>{{decomposed2, composed2}}));
}

TEST(FileFolderClash, NamesTheFirstFileThatIsAFolderOnTheOtherSide) {
  // Every file gets size 1 and time 0; neither matters to the clash check.
  const auto listing = [](std::vector<std::string> files, std::vector<std::string> folders) {
    SideListing side;
    for (auto& f : files) side.files.push_back({std::move(f), 1, 0});
    side.folders = std::move(folders);
    return side;
  };
  // "docs" is a folder in the first listing and a file in the second. "b" is a folder in both, so
  // it does not clash.
  EXPECT_EQ(file_folder_clash(listing({"a", "docs/x"}, {"docs", "b"}), listing({"b/c", "docs"}, {"b", "x"})),
            std::optional<std::string>("docs"));
  // The two spellings count as one name, and the name returned is the first listing's spelling.
  EXPECT_EQ(file_folder_clash(listing({"nai\u0308ve"}, {}), listing({}, {"na\u00efve"})),
            std::optional<std::string>("nai\u0308ve"));
  // Identical trees give no clash.
  EXPECT_EQ(file_folder_clash(listing({"a", "d/a"}, {"d"}), listing({"a", "d/a"}, {"d"})), std::nullopt);

  const std::string error = "could not keep the server's versions before setting up the folder: \"docs/x\" is a file on "
                            "one side and a folder on the other";
  // Only an error carrying the keep-versions prefix is turned into a status message. The same
  // clash words coming from the sync engine give none.
  EXPECT_EQ(clash_status_message(error),
            std::optional<std::string>("Sync error \u2014 \"docs/x\" is a file on one side and a folder on the other"));
  EXPECT_EQ(clash_status_message("sync engine exited with exit status: 1: \"x\" is a file on one side and a folder on "
                                 "the other"),
            std::nullopt);
}

TEST(ContentCheck, ReadsTheToolsReport) {
  // Each line is a mark, a space and a name, and a name keeps its inner spaces. "+" and "-" both
  // mean the file is on one side only, while unknown marks, other line shapes and an empty name
  // are dropped.
  EXPECT_EQ(parse_check_report("= a.txt\n* b c.txt\n+ new.txt\n- gone.txt\n! locked.txt\nnoise\n?  odd\n= \n"),
            (std::map<std::string, Verdict>{{"a.txt", Verdict::equal},
                                            {"b c.txt", Verdict::differs},
                                            {"new.txt", Verdict::one_side},
                                            {"gone.txt", Verdict::one_side},
                                            {"locked.txt", Verdict::unreadable}}));
}

class ResyncVersionsTest : public EngineTest {
 protected:
  // Arguments are matched by position. $3 is the subcommand after the config pair, and $6 is the
  // lsjson target, whose remote prefix selects the server's listing. $8 is the check's file of
  // names, copied to "asked". The mv after the first server listing makes every later server
  // listing read server-later.json.
  void SetUp() override {
    // Listings by side (the server's from its second listing on "server-later.json" when there is one), the
    // names the comparison is asked about, and its answer (status 1: some differ).
    tool.on_side_commands(
        "case \"$3\" in\n"
        "  lsjson) case \"$6\" in korrin_cloud:*) cat \"" + tool.dir().string() + "/server.json\"; "
        "mv \"" + tool.dir().string() + "/server-later.json\" \"" + tool.dir().string() + "/server.json\" 2>/dev/null;;\n"
        "          *) cat \"" + tool.dir().string() + "/local.json\";; esac;;\n"
        "  check) cp \"$8\" \"" + tool.dir().string() + "/asked\"; printf '= equal.txt\\n* edited.txt\\n'; exit 1;;\n"
        "esac\n");
  }
  // server-later.json is written only when given; without it every server listing reads
  // server.json.
  void listings(const std::string& local_json, const std::string& server_json, const std::string& server_later = {}) {
    testing_support::write_file(tool.dir() / "local.json", local_json);
    testing_support::write_file(tool.dir() / "server.json", server_json);
    if (!server_later.empty()) testing_support::write_file(tool.dir() / "server-later.json", server_later);
  }
  // For each side call whose subcommand is `command`, returns its first argument, or its first two
  // joined by a space, so a move reads as "from to".
  Lines calls_of(const std::string& command) const {
    Lines seen;
    for (const auto& call : tool.side_calls()) {
      if (call.at(2) == command) seen.push_back(call.size() > 4 ? call[3] + " " + call[4] : call[3]);
    }
    return seen;
  }
};

TEST_F(ResyncVersionsTest, AResyncPassMovesDifferingServerFilesAsideFirst) {
  const std::string remote = "korrin_cloud:KORRIN-CLOUD-TEST";
  // The local side already holds the conflict name of this minute: it is not taken over.
  const std::string stamp = conflict_stamp();
  const std::string taken = "report (server copy " + stamp + ").txt";
  // Local report.txt has 5 bytes against the server's 9, so it differs. equal.txt and edited.txt
  // agree in size but not in time, so they go to the content check. same.txt is 0.9 s apart, which
  // counts as the same time.
  listings(R"j([
{"Path":"report.txt","Size":5,"ModTime":"2026-12-16T10:00:00.2Z","IsDir":false},
{"Path":")j" + taken + R"j(","Size":1,"ModTime":"2026-12-16T10:00:00Z","IsDir":false},
{"Path":"equal.txt","Size":4,"ModTime":"2026-12-16T10:00:00Z","IsDir":false},
{"Path":"edited.txt","Size":4,"ModTime":"2026-12-16T10:00:00Z","IsDir":false},
{"Path":"same.txt","Size":4,"ModTime":"2026-12-16T10:00:00.9Z","IsDir":false}])j",
           R"j([
{"Path":"report.txt","Size":9,"ModTime":"2026-12-16T11:00:00Z","IsDir":false},
{"Path":"equal.txt","Size":4,"ModTime":"2026-12-16T12:00:00Z","IsDir":false},
{"Path":"edited.txt","Size":4,"ModTime":"2026-12-16T12:00:00Z","IsDir":false},
{"Path":"same.txt","Size":4,"ModTime":"2026-12-16T10:00:00Z","IsDir":false},
{"Path":"server-only.txt","Size":4,"ModTime":"2026-12-16T10:00:00Z","IsDir":false}])j",
           // Listed again after the moves: "same.txt" was edited on the server meanwhile.
           R"j([
{"Path":"equal.txt","Size":4,"ModTime":"2026-12-16T12:00:00Z","IsDir":false},
{"Path":"same.txt","Size":6,"ModTime":"2026-12-16T13:00:00Z","IsDir":false},
{"Path":"server-only.txt","Size":4,"ModTime":"2026-12-16T10:00:00Z","IsDir":false}])j");

  // One bisync follows the steps before it: the content check finds edited.txt different,
  // edited.txt and report.txt are moved aside, and the second server listing shows same.txt
  // changed, so it is moved as well.
  ASSERT_TRUE(run_one_pass(local(), kSubpath, true, ToolSupport{}).ok());
  EXPECT_EQ(tool.bisync_calls().size(), 1u);
  // Only the files of equal size and other times are read, by both sides' content.
  EXPECT_EQ(testing_support::read_file(tool.dir() / "asked"), "edited.txt\nequal.txt\n");
  // check is given --download and the local root, so both sides' content is read rather than
  // hashes compared.
  EXPECT_EQ(calls_of("check"), (Lines{"--download " + local()}));
  // Matches the live stamp, which may differ from the fixed one.
  const std::string aside = "\\(server copy [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}";
  const Lines moves = calls_of("moveto");
  ASSERT_EQ(moves.size(), 3u);
  // edited.txt has no taken name, so it gets no number.
  EXPECT_THAT(moves[0], MatchesRegex(remote + "/edited.txt " + remote + "/edited " + aside + "\\)\\.txt"));
  // A new minute between the two stamps frees the plain name.
  const std::string number = conflict_stamp() == stamp ? " 2" : "";
  // In the same minute the local side already holds report's conflict name, so the move takes "
  // 2".
  EXPECT_THAT(moves[1], MatchesRegex(remote + "/report.txt " + remote + "/report " + aside + number + "\\)\\.txt"));
  // same.txt was not moved after the first listing; it is moved only because the second listing
  // shows it changed.
  EXPECT_THAT(moves[2], MatchesRegex(remote + "/same.txt " + remote + "/same " + aside + "\\)\\.txt"));
  const auto log = log_texts();
  EXPECT_THAT(log, testing::Contains("listed the server again: 1 files changed while the versions were being kept"));
  EXPECT_THAT(log, testing::Contains("compared the content of files whose sizes agree but times differ between the two "
                                     "sides: 2 compared, 1 equal"));
  EXPECT_THAT(log, testing::Contains(MatchesRegex("kept the server's version of \"report.txt\" as \"report " + aside +
                                                  number + "\\)\\.txt\": its content differs from the local file, which "
                                                  "keeps the name")));

  // On the remote's root the names take no separator.
  const auto at_root = keep_aside_argv(pass_sides(bisync_argv(local(), "", true, ToolSupport{})), "a.txt", "b.txt");
  // keep_aside_argv ends with moveto and the two full names; with an empty subpath each is the
  // remote followed directly by the file name.
  EXPECT_EQ(Lines(at_root.end() - 3, at_root.end()), (Lines{"moveto", "korrin_cloud:a.txt", "korrin_cloud:b.txt"}));

  // A pass without --resync overwrites nothing, and lists nothing.
  const size_t before = tool.side_calls().size();
  ASSERT_TRUE(run_one_pass(local(), kSubpath, false, ToolSupport{}).ok());
  EXPECT_EQ(tool.side_calls().size(), before);
}

TEST_F(ResyncVersionsTest, VersionsThatCannotBeKeptStopThePass) {
  // Both sides list "a.txt" of one size without a time, so only its content tells.
  const std::string same_listing =
      "case \"$3\" in lsjson) echo '[{\"Path\":\"a.txt\",\"Size\":1,\"IsDir\":false}]';; ";
  // A name that the check's report leaves out counts as unreadable just as a "!" line does. The
  // error names how many of how many were unreadable, the first such name, and the tool's stderr
  // when there is any.
  const struct {
    const char* name;
    std::string side_commands;
    std::string error;
  } cases[] = {
      {"server unreachable",
       "[ \"$3\" = lsjson ] && { echo '2026/12/16 10:00:00 Failed to lsjson: dial tcp: connect: connection refused' >&2; "
       "exit 3; }",
       "listing the server failed: exit status: 3: 2026/12/16 10:00:00 Failed to lsjson: dial tcp: connect: "
       "connection refused"},
      {"listing not readable", "[ \"$3\" = lsjson ] && { echo '[{'; }",
       "listing the server failed: the file listing could not be read"},
      {"a file the comparison could not read",
       same_listing + "check) echo '! a.txt'; echo 'ERROR : a.txt: failed to download: connection refused' >&2; exit 5;; esac",
       "comparing files failed: 1 of 1 could not be read, \"a.txt\" first: ERROR : a.txt: failed to download: "
       "connection refused"},
      {"a file the comparison left out", same_listing + "check) exit 1;; esac",
       "comparing files failed: 1 of 1 could not be read, \"a.txt\" first"},
      {"a file on one side that is a folder on the other",
       "case \"$3\" in lsjson) case \"$6\" in korrin_cloud:*) echo '[{\"Path\":\"docs\",\"IsDir\":true}]';; "
       "*) echo '[{\"Path\":\"docs\",\"Size\":1,\"IsDir\":false}]';; esac;; esac",
       "\"docs\" is a file on one side and a folder on the other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeRclone fake;
    // Each case makes its own fake, whose side commands are only that case's script.
    fake.on_side_commands(c.side_commands);
    // Every reason gets the same prefix. The pass returns it, logs it and never reaches bisync.
    const std::string error = "could not keep the server's versions before setting up the folder: " + c.error;
    EXPECT_EQ(run_one_pass(local(), kSubpath, true, ToolSupport{}).error(), error);
    EXPECT_TRUE(fake.bisync_calls().empty());
    EXPECT_THAT(log_texts(), testing::Contains(error));
    // Every case stops before anything is moved.
    for (const auto& call : fake.side_calls()) EXPECT_NE(call.at(2), "moveto");
  }
}

// The server refuses to move a name: its version is copied to this computer under the conflict name instead,
// and a name that cannot be copied either is left to the pass; the pass runs in both cases.
TEST_F(ResyncVersionsTest, ANameTheServerWillNotMoveIsKeptOnThisComputer) {
  const std::string stamp = conflict_stamp();
  // Every lsjson returns a.txt, b.txt and a folder bearing b's conflict name for this minute. The
  // sed sets every size to 3 on the server and 4 locally, so both files differ by size. Every
  // moveto fails with 403, and copy writes content only for a.txt.
  const std::string listing =
      "case \"$3\" in lsjson) echo '[{\"Path\":\"a.txt\",\"Size\":1,\"IsDir\":false},"
      "{\"Path\":\"b.txt\",\"Size\":2,\"IsDir\":false},{\"Path\":\"b (server copy " + stamp +
      ").txt\",\"IsDir\":true}]' | sed \"s/Size.:[12]/Size\\\":$([ \"${6%%:*}\" = korrin_cloud ] && echo 3 || echo 4)/g\";;\n"
      "  moveto) echo 'ERROR : 403 Forbidden' >&2; exit 1;;\n"
      "  copy) case \"$7\" in /a.txt) printf \"the server's a\" > \"$5/a.txt\";; esac;;\n"
      "esac\n";
  tool.on_side_commands(listing);
  std::filesystem::create_directories(local());
  // The local a.txt must survive the copy of the server's a.txt made beside it.
  testing_support::write_file(std::filesystem::path(local()) / "a.txt", "local a");

  // The pass succeeds and runs bisync even though both moves failed.
  ASSERT_TRUE(run_one_pass(local(), kSubpath, true, ToolSupport{}).ok());
  EXPECT_EQ(tool.bisync_calls().size(), 1u);
  const Lines moves = calls_of("moveto");
  ASSERT_EQ(moves.size(), 2u);
  const std::string remote = "korrin_cloud:" + std::string(kSubpath) + "/";
  // Dropping the source and the remote prefix leaves the target leaf, which is also the name of
  // the local copy.
  const std::string a_aside = moves[0].substr(moves[0].find(' ') + 1 + remote.size());
  // The step's own minute: the listing holds this minute's name as a folder, so the next number is used
  // then; a later minute's name is free.
  const std::string used = a_aside.substr(std::string("a (server copy ").size(), stamp.size());
  EXPECT_TRUE(used == stamp || used == conflict_stamp()) << used;
  EXPECT_EQ(moves[0], remote + "a.txt " + remote + "a (server copy " + used + ").txt");
  // b's conflict name for this minute is a folder in the listing, so in that minute b gets " 2".
  // a's name is free.
  EXPECT_EQ(moves[1], remote + "b.txt " + remote + "b (server copy " + used + (used == stamp ? " 2" : "") + ").txt");
  // The aside copy holds the server's content, while a.txt keeps the local one.
  EXPECT_EQ(testing_support::read_file(std::filesystem::path(local()) / a_aside), "the server's a");
  EXPECT_EQ(testing_support::read_file(std::filesystem::path(local()) / "a.txt"), "local a");
  const auto log = log_texts();
  EXPECT_THAT(log, testing::Contains("kept the server's version of \"a.txt\" as \"" + a_aside +
                                     "\" on this computer, as it could not be moved on the server (exit status: 1: "
                                     "ERROR : 403 Forbidden): its content differs from the local file, which keeps the "
                                     "name"));
  // b.txt is logged as left to the bisync pass and not kept.
  EXPECT_THAT(log, testing::Contains("could not keep the server's version of \"b.txt\": moving it on the server failed "
                                     "(exit status: 1: ERROR : 403 Forbidden), and so did copying it to this computer "
                                     "(the server's listing did not give exactly one file of that name); it is left to the pass"));
}

}  // namespace
}  // namespace rclone_manager
