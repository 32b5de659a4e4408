/*
 * Pins down how a failed file operation becomes a FileFault and how that fault is written out. An
 * error is classified by its errno value or, lacking one, by its IoErrorKind, and wrap_file_fault
 * attaches the resulting kind, the path, an optional root and the original error text to the
 * IoError. The text form is then a code, a colon and a compact JSON object whose file entry is the
 * shortened path that file_fault_file_text gives. Errors and paths are built by hand, so none of
 * the named files has to exist.
 */
#include "utils/file_fault.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "utils/olvex_error.hpp"

namespace olvex::utils {
namespace {

using std::filesystem::path;

// A kind's numeric value is its position in the list, so both tables below can be read by index.
// Moving an enumerator shifts it against its code and name and fails here.
TEST(FileFault, KindsCarryTheirCodesInOrder) {
  static_assert(sizeof(FileFaultKind) == 1);
  const auto kinds = enum_values(FileFaultKind{});
  // This has to be an ASSERT: the loop indexes two five-element arrays by i, so a sixth kind must
  // end the test before it reads past them.
  ASSERT_EQ(kinds.size(), 5u);
  const char* codes[] = {"FILE_BLOCKED_BY_ANTIVIRUS", "FILE_MISSING", "FILE_INACCESSIBLE",
                         "DISK_FULL", "FILE_IO_FAILED"};
  // These are the names debug_form prints for the kind field; the codes above open the text form
  // instead.
  const char* names[] = {"Antivirus", "Missing", "Inaccessible", "DiskFull", "Other"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kinds[i]), i);
    EXPECT_EQ(code_text(kinds[i]), codes[i]);
    EXPECT_EQ(variant_name(kinds[i]), names[i]);
  }
}

struct FileTextCase {
  // Becomes the last part of the generated test name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  // Raw bytes that the test body turns into a path; a row may hold bytes that are not valid UTF-8.
  std::string path;
  std::optional<std::string> root;
  std::string file_text;
};

class FileText : public ::testing::TestWithParam<FileTextCase> {};

// Kind and detail are the same filler in every row, so differences between rows come from path and
// root alone.
TEST_P(FileText, ShowsThePathAsTheUserKnowsIt) {
  const FileTextCase& c = GetParam();
  FileFault fault{FileFaultKind::Other, path(c.path), std::nullopt, "d"};
  // A row without a root leaves the field unset, which is a different input from a root that is an
  // empty path.
  if (c.root) fault.root = path(*c.root);
  EXPECT_EQ(file_fault_file_text(fault), c.file_text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileText,
    ::testing::Values(
        FileTextCase{"UnderRoot", R"(C:\Games\inst\mods\a.jar)", R"(C:\Games\inst)",
                     R"(mods\a.jar)"},
        FileTextCase{"NoRootShowsWholePath", R"(C:\Games\inst\mods\a.jar)", std::nullopt,
                     R"(C:\Games\inst\mods\a.jar)"},
        FileTextCase{"ExtendedPrefixRemoved", R"(\\?\C:\Games\inst\mods\a.jar)", std::nullopt,
                     R"(C:\Games\inst\mods\a.jar)"},
        // A prefixed path and an unprefixed root differ component by component.
        FileTextCase{"ExtendedPrefixVersusPlainRoot", R"(\\?\C:\Games\inst\mods\a.jar)",
                     R"(C:\Games\inst)", R"(C:\Games\inst\mods\a.jar)"},
        FileTextCase{"ExtendedPrefixOnBoth", R"(\\?\C:\Games\inst\mods\a.jar)",
                     R"(\\?\C:\Games\inst)", R"(mods\a.jar)"},
        FileTextCase{"UpdateWorkDirWithoutRoot",
                     R"(C:\Games\inst\.olvex-update\staging\mods\a.jar)", std::nullopt,
                     R"(.olvex-update\staging\mods\a.jar)"},
        FileTextCase{"UpdateWorkDirUnderRoot", R"(C:\Games\inst\.olvex-update\release.json)",
                     R"(C:\Games\inst)", R"(.olvex-update\release.json)"},
        FileTextCase{"OtherDriveFallsBackToWorkDir", R"(C:\Games\inst\.olvex-update\journal)",
                     R"(D:\Games\inst)", R"(.olvex-update\journal)"},
        FileTextCase{"OtherLettersFallBackToWholePath", R"(C:\Games\inst\mods\a.jar)",
                     R"(C:\Games\Inst)", R"(C:\Games\inst\mods\a.jar)"},
        FileTextCase{"RootMustEndAtAComponent", R"(C:\Games\instance2\a.jar)",
                     R"(C:\Games\inst)", R"(C:\Games\instance2\a.jar)"},
        FileTextCase{"RootLongerThanPath", R"(C:\Games)", R"(C:\Games\inst)", R"(C:\Games)"},
        FileTextCase{"PathEqualToRoot", R"(C:\Games\inst)", R"(C:\Games\inst)", ""},
        FileTextCase{"RootWithTrailingSeparator", R"(C:\Games\inst\mods\a.jar)",
                     R"(C:\Games\inst\)", R"(mods\a.jar)"},
        FileTextCase{"MixedSeparatorsBecomeBackslashes", "C:/Games/inst/mods/sub/a.jar",
                     R"(C:\Games\inst)", R"(mods\sub\a.jar)"},
        FileTextCase{"WholePathKeepsItsSeparators", "C:/Games/inst/a.jar", std::nullopt,
                     "C:/Games/inst/a.jar"},
        FileTextCase{"UnixPaths", "/home/u/.olvex/instances/x/mods/a.jar",
                     "/home/u/.olvex/instances/x", R"(mods\a.jar)"},
        FileTextCase{"UnixWorkDir", "/home/u/x/.olvex-update/backup/a.jar", std::nullopt,
                     R"(.olvex-update\backup\a.jar)"},
        FileTextCase{"WorkDirNameMustMatchExactly", "/home/u/x/.olvex-updates/a.jar",
                     std::nullopt, "/home/u/x/.olvex-updates/a.jar"},
        FileTextCase{"RelativeRootDoesNotLeadAbsolutePath", "/x/mods/a.jar", "x",
                     "/x/mods/a.jar"},
        FileTextCase{"EmptyPath", "", R"(C:\Games\inst)", ""},
        FileTextCase{"InvalidUtf8IsReplaced", "/games/a\xff.jar", std::nullopt,
                     "/games/a\xEF\xBF\xBD.jar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileFault, TextFormIsCodeColonAndCompactObject) {
  // A full disk while writing mods\a.jar of an instance.
  const IoError wrapped = wrap_file_fault(IoError::from_errno(ENOSPC),
                                          path(R"(C:\Games\inst\mods\a.jar)"),
                                          path(R"(C:\Games\inst)"));
  // The raw string needs the delimiter j because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early. The doubled backslash is JSON
  // escaping of the single one in mods\a.jar.
  EXPECT_EQ(wrapped.to_string(),
            R"j(DISK_FULL:{"file":"mods\\a.jar","detail":"No space left on device (os error 28)"})j");
  // OlvexError takes the text over unchanged, so code and object reach its message without a
  // prefix.
  EXPECT_EQ(OlvexError(wrapped).message, wrapped.to_string());

  // With no root and no work directory in the path, the whole path appears, still without its
  // extended prefix.
  const IoError unrooted =
      wrap_file_fault(IoError::from_errno(ENOSPC), path(R"(\\?\C:\Games\inst\mods\a.jar)"));
  EXPECT_EQ(unrooted.to_string(),
            R"(DISK_FULL:{"file":"C:\\Games\\inst\\mods\\a.jar","detail":)"
            R"j("No space left on device (os error 28)"})j");

  // Quotes and line ends must be escaped in both entries, or the object would no longer parse. The
  // line end in the detail comes out as the two characters backslash and n.
  const IoError quoted = wrap_file_fault(
      IoError::custom(IoErrorKind::NotFound, "no \"x\"\n"), path("/a/b \"c\""));
  EXPECT_EQ(quoted.to_string(),
            R"(FILE_MISSING:{"file":"/a/b \"c\"","detail":"no \"x\"\n"})");
}

// Wrapping may happen at several levels of a call chain. The innermost level knows the file best,
// so its path, kind and detail stay, and a later level can only fill in a root that is still
// unset.
TEST(FileFault, WrappingKeepsTheIoKindAndFirstPathAndRoot) {
  const IoError once = wrap_file_fault(IoError::from_errno(ENOENT), path("/i/mods/a.jar"));
  EXPECT_EQ(once.kind(), IoErrorKind::NotFound);
  // The wrapped error no longer reports a system number; it survives only inside the detail text,
  // as "os error 2" below.
  EXPECT_FALSE(once.raw_os_error());
  // The lines below dereference this pointer, so a missing fault has to end the test here.
  ASSERT_NE(once.file_fault(), nullptr);
  EXPECT_EQ(once.file_fault()->kind, FileFaultKind::Missing);
  EXPECT_EQ(once.file_fault()->detail, "No such file or directory (os error 2)");
  EXPECT_FALSE(once.file_fault()->root);
  EXPECT_TRUE(OlvexError(once).message.starts_with("FILE_MISSING:"));

  // An outer step adds the instance directory and may pass an empty path.
  const IoError rooted = wrap_file_fault(once, path(), path("/i"));
  EXPECT_EQ(rooted.kind(), IoErrorKind::NotFound);
  // The empty path passed by the outer step does not overwrite the one already recorded.
  EXPECT_EQ(rooted.file_fault()->path, path("/i/mods/a.jar"));
  EXPECT_EQ(rooted.file_fault()->root, path("/i"));
  // Adding the root changes the shown file from the whole path to mods\a.jar, although the stored
  // path keeps its forward slashes.
  EXPECT_EQ(rooted.to_string(),
            R"j(FILE_MISSING:{"file":"mods\\a.jar","detail":"No such file or directory (os error 2)"})j");

  // Path and root are both set by now, so a third wrapping with other values must leave the fault
  // equal to the earlier one.
  const IoError again = wrap_file_fault(rooted, path("/elsewhere"), path("/other"));
  EXPECT_EQ(*again.file_fault(), *rooted.file_fault());
  // The first wrapping is not changed by the later ones.
  EXPECT_FALSE(once.file_fault()->root);
}

TEST(FileFault, InvalidInputAndInvalidDataPassUnchanged) {
  // The same rule is reached in three ways: through an errno value, a custom message and a bare
  // kind.
  const IoError cases[] = {
      IoError::from_errno(EINVAL),
      IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"),
      IoError::from_kind(IoErrorKind::InvalidInput),
  };
  for (const IoError& error : cases) {
    const IoError wrapped = wrap_file_fault(error, path("/a"), path("/"));
    EXPECT_EQ(wrapped, error) << error.to_string();
    // A null pointer is how an error says that it carries no fault.
    EXPECT_EQ(wrapped.file_fault(), nullptr);
  }
}

TEST(FileFault, ErrorsWithoutSystemCodeAreClassifiedByKind) {
  const std::pair<IoErrorKind, FileFaultKind> cases[] = {
      {IoErrorKind::NotFound, FileFaultKind::Missing},
      {IoErrorKind::PermissionDenied, FileFaultKind::Inaccessible},
      {IoErrorKind::ReadOnlyFilesystem, FileFaultKind::Inaccessible},
      {IoErrorKind::ResourceBusy, FileFaultKind::Inaccessible},
      {IoErrorKind::ExecutableFileBusy, FileFaultKind::Inaccessible},
      {IoErrorKind::StorageFull, FileFaultKind::DiskFull},
      {IoErrorKind::FilesystemQuotaExceeded, FileFaultKind::DiskFull},
      {IoErrorKind::UnexpectedEof, FileFaultKind::Other},
      {IoErrorKind::AlreadyExists, FileFaultKind::Other},
      {IoErrorKind::Other, FileFaultKind::Other},
  };
  // Each row is checked twice, once on the table function alone and once through wrap_file_fault,
  // which has no system number to go by here and must fall back on the kind.
  for (const auto& [io_kind, fault_kind] : cases) {
    EXPECT_EQ(file_fault_kind_for_io_kind(io_kind), fault_kind) << io_error_kind_name(io_kind);
    const IoError wrapped = wrap_file_fault(IoError::custom(io_kind, "m"), path("/a"));
    ASSERT_NE(wrapped.file_fault(), nullptr);
    EXPECT_EQ(wrapped.file_fault()->kind, fault_kind);
    // The finer io kind survives the coarser grouping: ResourceBusy and PermissionDenied both
    // become Inaccessible but remain distinct here.
    EXPECT_EQ(wrapped.kind(), io_kind);
  }
  // A truncated JSON text surfaces as an unexpected end of file and counts as Other.
  const IoError eof = wrap_file_fault(
      IoError::custom(IoErrorKind::UnexpectedEof, "EOF while parsing a value at line 1 column 0"),
      path("/i/olvex-modpack-baseline.json"), path("/i"));
  EXPECT_EQ(eof.to_string(), R"(FILE_IO_FAILED:{"file":"olvex-modpack-baseline.json",)"
                             R"("detail":"EOF while parsing a value at line 1 column 0"})");
}

TEST(FileFault, ErrnoValuesAreClassifiedByTheirOwnTable) {
  // An empty optional means that no fault applies, so wrapping hands such an error back unchanged;
  // that differs from Other, which does attach a fault.
  const std::pair<int, std::optional<FileFaultKind>> cases[] = {
      {ENOENT, FileFaultKind::Missing},       {ENOTDIR, FileFaultKind::Missing},
      {EACCES, FileFaultKind::Inaccessible},  {EPERM, FileFaultKind::Inaccessible},
      {EROFS, FileFaultKind::Inaccessible},   {EBUSY, FileFaultKind::Inaccessible},
      {ETXTBSY, FileFaultKind::Inaccessible}, {ENOSPC, FileFaultKind::DiskFull},
      {EDQUOT, FileFaultKind::DiskFull},      {EIO, FileFaultKind::Other},
      {EEXIST, FileFaultKind::Other},         {EISDIR, FileFaultKind::Other},
      {EINVAL, std::nullopt},
      // Windows numbers mean something else here: 5 is EIO, 32 EPIPE, 112 EHOSTDOWN.
      {5, FileFaultKind::Other},              {32, FileFaultKind::Other},
      {112, FileFaultKind::Other},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(file_fault_kind_for_errno(code), kind) << code;
    // EINVAL has no kind to compare, and wrapping it attaches nothing to look at.
    if (kind) {
      const IoError wrapped = wrap_file_fault(IoError::from_errno(code), path("/a"));
      ASSERT_NE(wrapped.file_fault(), nullptr);
      EXPECT_EQ(wrapped.file_fault()->kind, *kind) << code;
      // The io kind must be the one the errno had before wrapping.
      EXPECT_EQ(wrapped.kind(), io_error_kind_for_errno(code));
    }
  }
}

TEST(FileFault, WindowsCodeTable) {
  using K = FileFaultKind;
  // The function takes a bare number, so the table does not depend on the host's own error codes.
  // The same number can differ from the errno table: 5 is Inaccessible and 112 is DiskFull here,
  // while both are Other there. Numbers the table does not know, up to the largest 32-bit value,
  // give Other, and three give no fault.
  const std::pair<std::uint32_t, std::optional<K>> cases[] = {
      {225, K::Antivirus},     {226, K::Antivirus},    {2, K::Missing},
      {3, K::Missing},         {15, K::Missing},       {53, K::Missing},
      {67, K::Missing},        {5, K::Inaccessible},   {32, K::Inaccessible},
      {33, K::Inaccessible},   {19, K::Inaccessible},  {170, K::Inaccessible},
      {10013, K::Inaccessible}, {39, K::DiskFull},     {112, K::DiskFull},
      {1295, K::DiskFull},     {10069, K::DiskFull},   {87, std::nullopt},
      {131, std::nullopt},     {10022, std::nullopt},  {0, K::Other},
      {1, K::Other},           {4, K::Other},          {28, K::Other},
      {183, K::Other},         {1224, K::Other},       {0xFFFFFFFFu, K::Other},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(file_fault_kind_for_windows_code(code), kind) << code;
  }
}

TEST(FileFault, DebugForms) {
  const FileFault fault{FileFaultKind::DiskFull, path(R"(C:\Games\inst\mods\a.jar)"),
                        path(R"(C:\Games\inst)"), "full \"disk\""};
  // Strings are quoted with backslashes and quotes escaped, and an optional root is written as
  // Some(...) or None.
  EXPECT_EQ(debug_form(fault),
            R"(FileFault { kind: DiskFull, path: "C:\\Games\\inst\\mods\\a.jar", )"
            R"(root: Some("C:\\Games\\inst"), detail: "full \"disk\"" })");
  // The debug form keeps an invalid byte visible as the four characters \xFF, whereas the file
  // text replaces it with U+FFFD.
  const FileFault bare{FileFaultKind::Missing, path("/a\xff"), std::nullopt, ""};
  EXPECT_EQ(debug_form(bare), R"(FileFault { kind: Missing, path: "/a\xFF", root: None, detail: "" })");
  // The error's own debug form nests the fault's form unchanged.
  EXPECT_EQ(debug_form(IoError::with_file_fault(IoErrorKind::NotFound, bare)),
            "Custom { kind: NotFound, error: " + debug_form(bare) + " }");
}

}  // namespace
}  // namespace olvex::utils
