// The local change scan over one fixture instance in its three modes, the second detail scan
// that answers from the state index, and the small steps the publish side shares.

#include "instance/modpack_update/changes/change_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/open_watch.hpp"
#include "runtime/runtime.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "utils/full_lowercase.hpp"
#include "instance/modpack_update/test_files.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;

// One line per record: what the pages get, hunks by count.
std::string line(const ChangeDetail& d) {
  // The fields in order are path, class, counted, rule, size, keys, hunks, no-diff reason, toggled
  // and disabled, with "-" for an absent one.
  std::string out = d.path + "|" + std::string(publish_change_kind_name(d.change_class)) + "|" +
                    (d.counted ? "counted" : "-") + "|";
  out += d.rule ? (*d.rule == RuleState::Ignore ? "ignore" : "delete") : "-";
  out += "|" + (d.size ? std::to_string(*d.size) : std::string("-"));
  // B stands for a recorded baseline key and L for a local one, so "BL" has both and "B-" just the
  // baseline.
  out += std::string("|") + (d.baseline ? "B" : "-") + (d.local ? "L" : "-");
  out += "|" + (d.hunks ? std::to_string(d.hunks->size()) + "h" : std::string("-"));
  if (d.no_diff) {
    // The names are picked by the enum's numeric value, so their order must follow that of
    // NoDiffReason.
    const char* names[] = {"notTextType", "tooLarge", "binary", "notUtf8", "baseMissing", "bothVariants"};
    out += std::string("|") + names[static_cast<int>(*d.no_diff)];
  } else {
    out += "|-";
  }
  out += std::string("|") + (d.toggled ? "toggled" : "-") + "|" + (d.disabled ? "disabled" : "-");
  return out;
}

std::vector<std::string> lines(const std::vector<ChangeDetail>& records) {
  std::vector<std::string> out;
  for (const ChangeDetail& d : records) out.push_back(line(d));
  return out;
}

// An instance that has a bit of everything the scan tells apart.
class ChangeScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string jar = "PK jar bytes";
    // managed() records the file in the baseline and writes nothing. What lies on disk comes from
    // the separate writes, and here that is the disabled twin alone.
    managed("mods/toggled.jar", jar, false);
    write(dir_ / "mods/toggled.jar.disabled", jar);
    // Both variants exist with the baseline's content, and the file still has to show as modified
    // because it is unclear which one counts.
    managed("mods/twice.jar", jar, false);
    write(dir_ / "mods/twice.jar", jar);
    write(dir_ / "mods/twice.jar.disabled", jar);
    const std::string base_cfg = "a=1\nb=2\nc=3\n";
    managed("config/edited.txt", base_cfg, false);
    write(dir_ / "config/edited.txt", "a=1\nb=20\nc=3\n");
    // The copy is filed by content hash, so this single write serves both edited files, which
    // share the same baseline text.
    write(base_copy_path(dir_.path(), test::sha1_hex(base_cfg)), base_cfg);
    managed("config/edited_off.txt", base_cfg, false);
    write(dir_ / "config/edited_off.txt.disabled", "a=1\nb=2\nc=30\n");
    managed("config/gone.cfg", "x\n", false);
    managed("config/whole.txt", "w\n", false);
    write(dir_ / "config/whole.txt", "w2\n");
    // The file is edited, but the player ignores it as a whole, so the detail and count scans must
    // leave it out.
    whole_ignored_.insert("config/whole.txt");
    managed("mods/same.jar", "same", false);
    write(dir_ / "mods/same.jar", "same");
    // Installed once without a recorded key: changed whatever is on disk, and when gone.
    baseline_.push_back({"options.txt", "", 0, false, BaselineFileState::Dormant});
    write(dir_ / "options.txt", "fov:70\n");
    baseline_.push_back({"servers.dat", "", 0, false, BaselineFileState::Dormant});
    // This file does have a recorded key, and the disk content matches it, so unlike options.txt
    // it must not appear.
    const std::string kept = "kept\n";
    baseline_.push_back({"config/once.txt", test::sha1_hex(kept), kept.size(), false, BaselineFileState::Dormant});
    write(dir_ / "config/once.txt", kept);

    added("Mods/Extra.jar", "extra");
    added("notes/readme.txt", "hello");
    added("logs/latest.log", "log");
    added("mods/given.jar", "given");
    added("saves/w/level.dat", "level");
    added("saves/w/region.mca", "region");
    // Two rules meet on level.dat: the folder's delete and the file's own ignore. The file rule
    // must win, and its upper-case folder must still match.
    rules_ = {{"saves", RuleKind::Dir, RuleState::Delete}, {"SAVES/w/level.dat", RuleKind::File, RuleState::Ignore}};
  }

  void managed(const std::string& path, const std::string& bytes, bool disabled) {
    const FileKey key = key_of(bytes);
    baseline_.push_back({path, key.sha1, key.size, disabled, BaselineFileState::Managed});
  }
  // The file goes to disk and into the listing, since the scan learns of files unknown to the
  // baseline from local_files and does not walk the folder itself.
  void added(const std::string& path, const std::string& bytes) {
    write(dir_ / path, bytes);
    local_.push_back({path, false});
  }

  std::unordered_map<std::string, TextChangeEntry> text_changes(bool detail) {
    std::map<std::string, FileKey> keys;
    std::map<std::string, bool> flags;
    for (const BaselineFile& f : baseline_) {
      // Files installed once and files ignored as a whole are not compared as text, so no change
      // entry can arise for them here.
      if (f.state == BaselineFileState::Dormant || whole_ignored_.contains(f.path)) continue;
      keys[f.path] = {f.sha1, f.size};
      flags[f.path] = f.disabled;
    }
    auto entries = local_text_changes(index_, dir_.path(), keys, flags, {}, detail);
    EXPECT_TRUE(entries) << entries.error();
    std::unordered_map<std::string, TextChangeEntry> out;
    if (entries) {
      // The entries are keyed by lower-cased path. The key is built before the entry is moved,
      // because std::move itself is a mere cast and the move happens inside emplace.
      for (TextChangeEntry& e : *entries) out.emplace(utils::full_lowercase(e.path), std::move(e));
    }
    return out;
  }

  ChangeScanRequest request(ScanMode mode) {
    ChangeScanRequest r;
    r.instance = dir_.path();
    r.baseline_files = baseline_;
    r.local_files = local_;
    r.index = &index_;
    // Publish mode gets no text changes and compares the listed files itself. For the other two,
    // the flag asks for hunks in detail mode only.
    if (mode != ScanMode::Publish) r.text_changes = text_changes(mode == ScanMode::Detail);
    r.whole_ignored = whole_ignored_;
    // The two predicates stand in for the player's ignore record and the publish selection:
    // given.jar is dropped, and latest.log becomes addedExcluded.
    r.given_up = [](std::string_view p) { return p == "mods/given.jar"; };
    r.published = [](std::string_view p) { return p != "logs/latest.log"; };
    r.rules = rules_;
    r.mode = mode;
    return r;
  }

  // A failed scan yields an empty list after reporting the error, so the comparison in the test
  // fails as well.
  std::vector<std::string> scan(ScanMode mode) {
    auto records = scan_local_changes(request(mode));
    EXPECT_TRUE(records) << records.error().to_string();
    return records ? lines(*records) : std::vector<std::string>{};
  }

  test::TempDir dir_{"olvex-change-scan"};
  // The index is shared by the text changes and the scan and lives as long as the fixture. That is
  // how a second scan can answer without reading unchanged files.
  FileIndex index_;
  std::vector<BaselineFile> baseline_;
  std::vector<ScanFile> local_;
  std::unordered_set<std::string> whole_ignored_;
  std::vector<RemoteRule> rules_;
};

TEST_F(ChangeScanFixture, DetailModeNamesEveryKindOfChange) {
  // Baseline files come first in their own order, then the listed ones. Four files are absent:
  // same.jar and once.txt are unchanged, whole.txt is ignored and given.jar was given up.
  // Extra.jar counts although its folder is spelled "Mods", while notes/readme.txt does not. The
  // size is that of the file on disk, so edited.txt shows 13 bytes where its baseline has 12.
  const std::vector<std::string> expected = {
      "mods/toggled.jar|toggled|counted|-|12|B-|-|-|toggled|disabled",
      "mods/twice.jar|modified|counted|-|12|BL|-|bothVariants|-|-",
      "config/edited.txt|modified|counted|-|13|BL|1h|-|-|-",
      "config/edited_off.txt|modified|counted|-|13|BL|1h|-|toggled|disabled",
      "config/gone.cfg|deleted|counted|-|-|B-|-|-|-|-",
      "options.txt|onceChanged|-|-|7|--|-|-|-|-",
      "servers.dat|onceChanged|-|-|-|--|-|-|-|-",
      "Mods/Extra.jar|added|counted|-|5|--|-|-|-|-",
      "notes/readme.txt|added|-|-|5|--|-|-|-|-",
      "logs/latest.log|addedExcluded|-|-|3|--|-|-|-|-",
      "saves/w/level.dat|added|-|ignore|5|--|-|-|-|-",
      "saves/w/region.mca|added|-|delete|6|--|-|-|-|-",
  };
  EXPECT_EQ(scan(ScanMode::Detail), expected);
}

TEST_F(ChangeScanFixture, CountModeSkipsOnceFilesSizesOfAddedFilesAndHunks) {
  // Compared with the detail list, options.txt and servers.dat are gone, added files lose their
  // size and the edited files lose their hunks. Class, counted flag and rule stay the same.
  const std::vector<std::string> expected = {
      "mods/toggled.jar|toggled|counted|-|12|B-|-|-|toggled|disabled",
      "mods/twice.jar|modified|counted|-|12|BL|-|bothVariants|-|-",
      "config/edited.txt|modified|counted|-|13|BL|-|-|-|-",
      "config/edited_off.txt|modified|counted|-|13|BL|-|-|toggled|disabled",
      "config/gone.cfg|deleted|counted|-|-|B-|-|-|-|-",
      "Mods/Extra.jar|added|counted|-|-|--|-|-|-|-",
      "notes/readme.txt|added|-|-|-|--|-|-|-|-",
      "logs/latest.log|addedExcluded|-|-|-|--|-|-|-|-",
      "saves/w/level.dat|added|-|ignore|-|--|-|-|-|-",
      "saves/w/region.mca|added|-|delete|-|--|-|-|-|-",
  };
  EXPECT_EQ(scan(ScanMode::Count), expected);
}

TEST_F(ChangeScanFixture, PublishModeComparesListedFilesWithTheBaselineAndMarksIgnored) {
  // The publish tree lists what is on disk, disabled files by their plain path.
  local_.insert(local_.begin(), {{"mods/toggled.jar", true},
                                 {"config/edited.txt", false},
                                 {"mods/same.jar", false},
                                 {"options.txt", false},
                                 {"config/once.txt", false},
                                 {"config/whole.txt", false}});
  Ignores ignores;
  // The record names the disabled twin while the listing has the plain path, and the mark must
  // still be found.
  ignores.added.insert("mods/given.jar.disabled");
  ignores.files["config/whole.txt"] = IgnoreEntry{test::sha1_hex("w\n"), true, {}};
  ASSERT_TRUE(write_ignores(dir_.path(), ignores));

  runtime::Runtime::Options options;
  options.workers = 1;
  auto rt = runtime::Runtime::create(options).value();
  // Two results are nested: the outer one tells whether the task ran, the inner one whether the
  // scan succeeded. Either failure returns an empty list, which cannot equal the expected one.
  const auto publish_scan = [&](helpers::misc::WalkedFiles walked) {
    auto joined = rt->block_on(run_publish_change_scan(dir_.path(), baseline_, local_, index_, std::move(walked)));
    EXPECT_TRUE(joined);
    std::vector<std::string> got;
    if (!joined) return got;
    auto& marked = *joined;
    EXPECT_TRUE(marked) << marked.error().to_string();
    if (!marked) return got;
    for (const PublishScanRecord& r : *marked) got.push_back(line(r.detail) + (r.ignored ? " ignored" : ""));
    return got;
  };
  const std::vector<std::string> got = publish_scan({});
  // Files missing from the listing, such as gone.cfg and twice.jar, give no record, so no
  // deletions appear. Ignored files are kept and marked instead of dropped. No rules or publish
  // predicate are passed in, so latest.log is plainly added and the saves carry no rule. Here
  // options.txt counts, and Extra.jar does not.
  const std::vector<std::string> expected = {
      "mods/toggled.jar|toggled|counted|-|12|B-|-|-|toggled|disabled",
      "config/edited.txt|modified|counted|-|13|B-|-|-|-|-",
      "options.txt|onceChanged|counted|-|7|B-|-|-|-|-",
      "config/whole.txt|modified|counted|-|3|B-|-|-|-|- ignored",
      "Mods/Extra.jar|added|-|-|5|--|-|-|-|-",
      "notes/readme.txt|added|-|-|5|--|-|-|-|-",
      "logs/latest.log|added|-|-|3|--|-|-|-|-",
      "mods/given.jar|added|-|-|5|--|-|-|-|- ignored",
      "saves/w/level.dat|added|-|-|5|--|-|-|-|-",
      "saves/w/region.mca|added|-|-|6|--|-|-|-|-",
  };
  EXPECT_EQ(got, expected);

  // With what a walk saw of every file on disk, the scan looks at none of them itself and
  // answers the same, with a cold index and with the one the walk's scan filled.
  auto paths = std::make_shared<std::vector<std::string>>();
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    // Paths are made relative with forward slashes, the spelling that the baseline and the listing
    // use.
    if (entry.is_regular_file()) paths->push_back(fs::relative(entry.path(), dir_.path()).generic_string());
  }
  for (const char* index_state : {"cold", "filled"}) {
    SCOPED_TRACE(index_state);
    // Forgetting the index makes the first round start from nothing; the second round uses what
    // the first one stored.
    if (std::string_view(index_state) == "cold") forget_file_index(index_, dir_.path());
    // The look is repeated in each round because its result is moved into the scan.
    auto looked = rt->block_on(helpers::misc::look_at_listed_files(dir_.path(), paths));
    ASSERT_TRUE(looked && *looked);
    EXPECT_EQ(publish_scan(helpers::misc::WalkedFiles(*paths, std::move(**looked))), expected);
  }
}

TEST_F(ChangeScanFixture, SecondDetailScanOpensNoUnchangedFile) {
  const std::vector<std::string> first = scan(ScanMode::Detail);
  // The watch starts after the first scan, so the reads that filled the index are not seen.
  const FileOpenWatch watch({dir_.path(), dir_ / "mods", dir_ / "config", dir_ / ".olvex-update/base"});
  const std::vector<std::string> second = scan(ScanMode::Detail);
  EXPECT_EQ(second, first);
  // Files that differ from the baseline are read again for their hunks, and a file with both
  // variants is never remembered; nothing else is opened.
  const std::vector<std::string> opened = watch.opened();
  // The first name is the base copy, which is filed under its hash; it is listed once although two
  // edited files are compared with it. The toggled jar, same.jar and options.txt must not appear,
  // as the index answers for them.
  std::vector<std::string> expected = {test::sha1_hex("a=1\nb=2\nc=3\n"), "edited.txt", "edited_off.txt.disabled",
                                       "twice.jar", "twice.jar.disabled"};
  // The place of the hash among the names depends on its digits, so the list is sorted here and
  // not written in order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

TEST(ChangeScanStepsTest, FileDiffersFromKey) {
  test::TempDir dir("olvex-differs");
  write(dir / "a.txt", "abc");
  write(dir / "b.txt.disabled", "abc");
  // All cases share this key of three bytes. "abd" has the same length, so it differs by content
  // alone.
  const FileKey abc = key_of("abc");
  struct Case {
    const char* name;
    std::string path;
    LocalFileState state;
    FileKey expected;
    bool differs;
  };
  // A state with an empty digest knows just the size, so the file itself has to be read: "abc"
  // then matches its key and differs from that of "abd". A file that cannot be read counts as
  // different, and so does an expected key without a digest, even at the same size. With both
  // variants present, the plain file decides and the disabled one is not considered.
  const Case cases[] = {
      {"absent", "a.txt", LocalFileState::absent(), abc, true},
      {"same key", "a.txt", LocalFileState::plain(abc), abc, false},
      {"other size", "a.txt", LocalFileState::plain(abc), {abc.sha1, 4}, true},
      {"other digest", "a.txt", LocalFileState::plain(abc), key_of("abd"), true},
      {"size only, content matches", "a.txt", LocalFileState::plain({"", 3}), abc, false},
      {"size only, content differs", "a.txt", LocalFileState::plain({"", 3}), key_of("abd"), true},
      {"size only, twin read", "b.txt", LocalFileState::disabled({"", 3}), abc, false},
      {"size only, unreadable", "missing.txt", LocalFileState::plain({"", 3}), abc, true},
      {"empty expected digest", "a.txt", LocalFileState::plain(abc), {"", 3}, true},
      {"both counts its plain file", "a.txt", LocalFileState::both(abc, key_of("x")), abc, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_differs_from_key(dir.path(), c.path, c.state, c.expected), c.differs) << c.name;
  }
}

TEST(ChangeScanStepsTest, SmallSteps) {
  // The selection is given the name on disk. The conversion must turn the suffix into the disabled
  // flag and leave the plain path, the form in which the baseline lists files.
  const PublishDefaults defaults = publish_default_files({"mods/a.jar.disabled", "config/b.txt"}, std::nullopt, {});
  const std::vector<ScanFile> files = scan_files_from_defaults(defaults);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "mods/a.jar");
  EXPECT_TRUE(files[0].disabled);
  EXPECT_FALSE(files[1].disabled);

  // Folder and suffix match in any letter case, and the rest of the path keeps its spelling. A
  // name that is nothing but the suffix leaves "mods/". The config pair is compared with its
  // input, since nothing may be stripped there.
  const std::pair<std::string, std::string> strips[] = {
      {"mods/a.jar.disabled", "mods/a.jar"}, {"MODS/A.JAR.DISABLED", "MODS/A.JAR"},
      {"config/a.cfg.disabled", "config/a.cfg"}, {"mods/a.jar", "mods/a.jar"}, {"mods/.disabled", "mods/"},
  };
  for (const auto& [in, out] : strips) {
    // Only "mods/" loses the suffix.
    EXPECT_EQ(strip_mods_disabled(in), in.starts_with("config") ? in : out) << in;
  }
  // The word must be exactly "dir" to make a folder; "Dir" with a capital is taken as a file.
  const auto entries = path_entries_from_kinds({{"saves", "dir"}, {"a.txt", "file"}, {"b", "Dir"}});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[0].is_file);
  EXPECT_TRUE(entries[1].is_file);
  EXPECT_TRUE(entries[2].is_file);

  test::TempDir dir("olvex-variant");
  write(dir / "m.jar.disabled", "1234");
  // The last argument chooses the disabled twin. Only that twin exists here, so asking for the
  // plain file reports an unreadable one.
  EXPECT_EQ(variant_file_exists(dir.path(), "m.jar", true).size, 4u);
  EXPECT_TRUE(variant_file_exists(dir.path(), "m.jar", true).readable);
  EXPECT_FALSE(variant_file_exists(dir.path(), "m.jar", false).readable);
  // A path that climbs out of the instance is reported as unreadable.
  EXPECT_FALSE(variant_file_exists(dir.path(), "../m.jar", true).readable);
}

TEST(ChangeScanStepsTest, UnsafeBaselinePathReadsAsDeletedAndIsNeverJoined) {
  test::TempDir outer("olvex-unsafe");
  // The file outside matches the baseline key exactly. If the scan joined the path, it would find
  // an unchanged file and report nothing, so the deleted record without a size shows that it did
  // not look.
  write(outer / "secret.txt", "s");
  fs::create_directories(outer / "instance");
  ChangeScanRequest request;
  request.instance = outer / "instance";
  request.baseline_files = {{"../secret.txt", test::sha1_hex("s"), 1, false, BaselineFileState::Managed}};
  FileIndex index;
  request.index = &index;
  request.mode = ScanMode::Detail;
  auto records = scan_local_changes(request);
  ASSERT_TRUE(records);
  EXPECT_EQ(lines(*records), std::vector<std::string>{"../secret.txt|deleted|counted|-|-|B-|-|-|-|-"});
}

TEST(ChangeScanStepsTest, StateScanFailureEndsTheScan) {
  test::TempDir dir("olvex-scan-fail");
  // A folder sits where a file is expected. Detail mode looks at files installed once and has to
  // fail on it, whereas an empty result would read as "no changes".
  fs::create_directories(dir / "options.txt");
  ChangeScanRequest request;
  request.instance = dir.path();
  request.baseline_files = {{"options.txt", "", 0, false, BaselineFileState::Dormant}};
  FileIndex index;
  request.index = &index;
  request.mode = ScanMode::Detail;
  auto records = scan_local_changes(request);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().to_string(), "options.txt is not a regular file");
  // Count mode skips files installed once, so the same request meets no obstacle.
  request.mode = ScanMode::Count;
  EXPECT_TRUE(scan_local_changes(request));
}

// The tree's own scan builds its entries in runs over the pool: over more files than one run
// takes, with every kind of record and mark spread over the runs, it answers what the publish
// scan's records with the previous release's copies answer, in the same order.
TEST(ChangeScanStepsTest, TheTreeScanAnswersThePublishScanWithThePreviousCopies) {
  test::TempDir dir("olvex-tree-scan");
  std::vector<BaselineFile> baseline;
  PreviousRelease previous;
  previous.version_id = "12";
  Ignores ignores;
  // Odd numbers become jars in mods, even ones config files. The divisors are primes whose
  // products exceed 7000, so apart from 0 no number falls under two of the three branches: 97 is
  // toggled, 89 edited, 83 unchanged, and the rest are added.
  for (int i = 0; i < 7000; ++i) {
    const std::string path =
        std::string(i % 2 ? "mods/m-" : "config/c-") + std::to_string(i) + (i % 2 ? ".jar" : ".toml");
    const std::string bytes = "content " + std::to_string(i);
    if (i % 97 == 0) {
      // Known, and on disk only as its ".disabled" twin: toggled.
      write(dir / (path + ".disabled"), bytes);
      baseline.push_back({path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed});
    } else if (i % 89 == 0) {
      write(dir / path, bytes + " edited");
      baseline.push_back({path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed});
    } else if (i % 83 == 0) {
      write(dir / path, bytes);
      baseline.push_back({path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed});
    } else {
      write(dir / path, bytes);
    }
    // The marks follow their own divisor and so fall on records of different kinds.
    if (i % 71 == 0) ignores.added.insert(path);
    // Half of the published copies spelled in another letter case.
    if (i % 13 == 0) {
      // For 13 the published path becomes "MODS/m-13.jar" while the disk has "mods/m-13.jar", so
      // the previous copy is found only when letter case is ignored. For 26 the path stays as it
      // is.
      const std::string published = i % 2 ? "MODS" + path.substr(4) : path;
      previous.files.push_back({published, test::sha1_hex(bytes), bytes.size(), false, false});
    }
  }
  // The suffix is in upper case and the baseline does not know the file; both scans must read it
  // the same way.
  write(dir / "mods/B.jar.DISABLED", "upper-case suffix");
  ASSERT_TRUE(write_ignores(dir.path(), ignores));

  auto listed = helpers::misc::list_instance_files(dir.path(), "Pack");
  ASSERT_TRUE(listed);
  auto paths = std::make_shared<std::vector<std::string>>(listed->all);
  runtime::Runtime::Options options;
  // Several workers let the runs finish out of order, which would show if the results were joined
  // by completion.
  options.workers = 4;
  auto rt = runtime::Runtime::create(options).value();
  auto looked = rt->block_on(helpers::misc::look_at_listed_files(dir.path(), paths));
  ASSERT_TRUE(looked && *looked);
  std::vector<std::string> folded;
  // Each folded path stands at the same index as its original, because both lists are passed
  // together below.
  for (const std::string& path : *paths) folded.push_back(utils::full_lowercase(path));

  using Named = std::pair<const char*, std::optional<std::string>>;
  // The project id takes two routes: a release that names none falls back to the project of the
  // scan, "pack", and one that names "own" keeps it.
  for (const auto& [label, project_id] :
       {Named{"release names none", std::nullopt}, Named{"release names its project", "own"}}) {
    SCOPED_TRACE(label);
    previous.project_id = project_id;
    FoldedDefaults selection = publish_default_files(*paths, folded, previous, {});
    // Guards the premise of the test: with more than 6144 files the work cannot fit into a single
    // run.
    ASSERT_GT(selection.defaults.files.size(), 3u * 2048u);

    // The reference scan has an index of its own, so the tree scan later starts cold and cannot
    // borrow its answers.
    FileIndex reference_index;
    auto records =
        rt->block_on(run_publish_change_scan(dir.path(), baseline, scan_files_from_defaults(selection.defaults),
                                             reference_index, helpers::misc::WalkedFiles(*paths, **looked)));
    ASSERT_TRUE(records && *records);
    std::unordered_map<std::string, const PreviousFile*> published;
    // The map points into previous.files, which must not change while it is in use. The keys are
    // lower-cased, and the first of two equal ones would be kept.
    for (const PreviousFile& file : previous.files) published.try_emplace(utils::full_lowercase(file.path), &file);
    std::vector<PublishTreeChange> expected;
    std::size_t kinds[6] = {};
    std::size_t marked = 0;
    for (const PublishScanRecord& record : **records) {
      // The expected change is built from the publish scan's record; the fields about the previous
      // copy stay empty unless a published file matches below.
      PublishTreeChange change{record.detail.path, record.detail.change_class, std::nullopt, std::nullopt,
                               record.detail.size, record.ignored, std::nullopt, std::nullopt};
      if (const auto found = published.find(utils::full_lowercase(change.path)); found != published.end()) {
        change.previous_sha1 = found->second->sha1;
        change.previous_size = found->second->size;
        change.previous_version_id = previous.version_id;
        change.previous_project_id = project_id ? project_id : std::optional<std::string>("pack");
      }
      // The kinds are counted by enum value, which is why the array has one slot for each of the
      // six.
      ++kinds[static_cast<int>(change.kind)];
      marked += change.local_ignored ? 1 : 0;
      expected.push_back(std::move(change));
    }
    // Every kind the tree tells apart is there, so a run that drops, repeats or reorders any shows.
    EXPECT_GT(kinds[static_cast<int>(ChangeClass::Modified)], 10u);
    EXPECT_GT(kinds[static_cast<int>(ChangeClass::Toggled)], 10u);
    EXPECT_GT(kinds[static_cast<int>(ChangeClass::Added)], 6000u);
    EXPECT_GT(marked, 10u);

    auto input = std::make_shared<PublishTreeScanInput>();
    // The selection is moved only now, after the reference scan has used it; the next round builds
    // a new one.
    input->selection = std::move(selection);
    // The look is copied and not moved, because the second round needs it again.
    input->walked = helpers::misc::WalkedFiles(*paths, **looked);
    input->previous = previous;
    input->project = "pack";
    FileIndex index;
    auto changes = rt->block_on(run_publish_tree_scan(dir.path(), baseline, input, index));
    ASSERT_TRUE(changes && *changes) << (changes && !*changes ? changes->error().to_string() : "");
    // The sizes are compared first, so lost or repeated records show up as two numbers.
    ASSERT_EQ(changes->value().size(), expected.size());
    // A plain true or false keeps a failure from printing thousands of records, and the comparison
    // covers their order too.
    EXPECT_TRUE(changes->value() == expected);
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
