// The game version of a client jar, from jars and class files built here byte by byte.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <list>

#include <unistd.h>

#include "instance/version/class_file.hpp"
#include "instance/version/client_jar.hpp"

namespace olvex::instance::version {
namespace {

// A class file with a chosen constant pool and nothing else in it.
class ClassBuilder {
 public:
  // Appends one Utf8 entry (tag 1, two-byte length, then the bytes as given) and returns its pool
  // index. The bytes are not checked, so a test can plant text that does not decode; the length
  // field limits them to 65535.
  std::uint16_t utf8_raw(std::string_view bytes) {
    pool_ += '\x01';
    u2(pool_, static_cast<std::uint16_t>(bytes.size()));
    pool_.append(bytes);
    return next_++;
  }
  // Adds two entries, the text and a String entry pointing to it, and returns the index of the
  // second: on a fresh builder the text is 1 and the result 2.
  std::uint16_t string_of_raw(std::string_view bytes) {
    const std::uint16_t text = utf8_raw(bytes);
    pool_ += '\x08';
    u2(pool_, text);
    return next_++;
  }
  std::uint16_t string(std::string_view ascii) { return string_of_raw(ascii); }
  // The class format gives a long two indices, so next_ moves by two; a step of one would leave
  // later references pointing at the wrong entry.
  std::uint16_t long_constant() {
    pool_ += '\x05';
    pool_.append(8, '\0');
    const std::uint16_t at = next_;
    next_ += 2;
    return at;
  }
  // Adds the class name and its Class entry to the pool before writing it out, so call it once,
  // after the strings are in. Ten bytes precede the pool: magic, two version numbers and the
  // count.
  std::string build() {
    const std::uint16_t name = utf8_raw("net/minecraft/client/Minecraft");
    pool_ += '\x07';
    u2(pool_, name);
    const std::uint16_t this_class = next_++;
    std::string out = "\xCA\xFE\xBA\xBE";
    u2(out, 0);
    u2(out, 52);
    // The format wants one more than the last index, which is what next_ holds: with no strings
    // added the name is 1, the class 2 and the count 3.
    u2(out, next_);
    out += pool_;
    u2(out, 0x21);        // access flags
    u2(out, this_class);  // this class
    u2(out, 0);           // no super class
    for (int i = 0; i < 4; ++i) u2(out, 0);  // interfaces, fields, methods, attributes
    return out;
  }

 private:
  // Class files are big-endian: 52 goes out as the bytes 00 34.
  static void u2(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  }
  std::string pool_;
  std::uint16_t next_ = 1;
};

class ClientJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs from sharing one directory, which TearDown of
    // either would delete under the other.
    dir_ = std::filesystem::temp_directory_path() /
           ("olvex-client-jar-" + std::to_string(::getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A jar holding the given entries; returns its path.
  std::filesystem::path jar(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto path = dir_ / ("jar" + std::to_string(++count_) + ".jar");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // zip_source_buffer does not copy, and libzip reads the data at zip_close, so the contents
    // must stay in place until then. A list does not move its elements as it grows; a vector
    // could, and short strings live inside the string object.
    std::list<std::string> keep;
    for (const auto& [name, content] : entries) {
      keep.push_back(content);
      zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
      EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  std::optional<std::string> detect(const std::vector<std::pair<std::string, std::string>>& entries) {
    return detect_game_version_from_client_jar_file(jar(entries));
  }

  // Strings enter the pool in argument order, which the server class cases depend on.
  static std::string client_class(std::initializer_list<std::string_view> strings) {
    ClassBuilder b;
    for (const auto s : strings) b.string(s);
    return b.build();
  }

  std::filesystem::path dir_;
  int count_ = 0;
};

constexpr const char* kVersionJson = "version.json";
constexpr const char* kClient = "net/minecraft/client/Minecraft.class";
constexpr const char* kServer = "net/minecraft/server/MinecraftServer.class";

TEST_F(ClientJarTest, VersionFileComesFirst) {
  // 9.9 occurs in the class file alone, so each result tells which source answered.
  const std::string other_client = client_class({"Minecraft Minecraft 9.9"});
  EXPECT_EQ(detect({{kVersionJson, R"({"id":"1.14.4 / 3e2cf1b0e2ef4e1bbfd3a1b8e2c3ad5a4b7d5e7a","name":"1.14.4"})"}}),
            "1.14.4");
  EXPECT_EQ(detect({{kVersionJson, R"({"id":"1.20.1"})"}, {kClient, other_client}}), "1.20.1");
  EXPECT_EQ(detect({{kVersionJson, R"({"id":"a / b / c"})"}}), "a");
  // An empty id is an answer: the class files are not looked at.
  EXPECT_EQ(detect({{kVersionJson, R"({"id":""})"}, {kClient, other_client}}), "");
  // Unreadable documents, or ids that are no text, fall through to the client class.
  for (const char* document : {R"({"id":"1.20.1"} x)", "{", R"({"id":5})", R"(["1.20.1"])", R"({"name":"1.20.1"})"}) {
    EXPECT_EQ(detect({{kVersionJson, document}, {kClient, other_client}}), "9.9") << document;
  }
}

TEST_F(ClientJarTest, ClientClassStrings) {
  // With the prefix cut off, "Beta " shrinks to "b" while "Alpha v" stays as it is; a bare prefix
  // leaves an empty answer, not a missing one.
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft Beta 1.7.3"})}}), "b1.7.3");
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft 1.5.2"})}}), "1.5.2");
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft Alpha v1.2.6"})}}), "Alpha v1.2.6");
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft "})}}), "");
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft Beta "})}}), "b");
  // The prefix counts with its trailing space and exact case, so the first two strings are passed
  // over and the third answers.
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft", "minecraft Minecraft 1.0", "Minecraft Minecraft 1.0"})}}), "1.0");
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft", "MINECRAFT MINECRAFT 1.0"})}}), std::nullopt);

  // Eight-byte constants take two pool slots; a text that cannot be decoded is passed over.
  ClassBuilder b;
  // The slots are: long 1-2, text 3, string 4, long 5-6, text 7, string 8. A reader that counted a
  // long as one slot would resolve the strings to the wrong entries.
  b.long_constant();
  b.string_of_raw("Minecraft Minecraft \xED\xA0\x80");  // lone surrogate
  b.long_constant();
  b.string("Minecraft Minecraft 1.2.5");
  EXPECT_EQ(detect({{kClient, b.build()}}), "1.2.5");
}

TEST_F(ClientJarTest, ServerClassStrings) {
  const auto server = [&](std::initializer_list<std::string_view> strings) {
    return detect({{kServer, client_class(strings)}});
  };
  // The answer is the nearest string with a digit before the "Can't keep up!" one, returned whole.
  // Here that is the "Starting" line, not the earlier 1.2.4; in the next case "server" has no
  // digit, so the search goes on back to 1.2.5. Strings after the marker do not count.
  EXPECT_EQ(server({"1.2.4", "Starting minecraft server version 1.2.5", "Can't keep up! Did the system time change"}),
            "Starting minecraft server version 1.2.5");
  EXPECT_EQ(server({"1.2.5", "server", "Can't keep up! Did the system time change"}), "1.2.5");
  EXPECT_EQ(server({"Can't keep up! Did the system time change", "1.2.5"}), std::nullopt);
  EXPECT_EQ(server({"no", "digits", "Can't keep up!"}), std::nullopt);
  // Without its exclamation mark the text is no marker, so 1.0 is not taken.
  EXPECT_EQ(server({"1.0", "Can't keep up", "x"}), std::nullopt);
  // The client class is asked before the server class.
  EXPECT_EQ(detect({{kClient, client_class({"Minecraft Minecraft 1.1"})},
                    {kServer, client_class({"1.2.5", "Can't keep up!"})}}),
            "1.1");
  EXPECT_EQ(detect({{kClient, client_class({"nothing here"})}, {kServer, client_class({"1.2.5", "Can't keep up!"})}}), "1.2.5");
}

TEST_F(ClientJarTest, NothingToGoBy) {
  // libzip leaves no file behind for an archive closed without entries, so the path given to the
  // reader does not exist.
  EXPECT_EQ(detect({}), std::nullopt);
  EXPECT_EQ(detect({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}), std::nullopt);
  const std::string whole = client_class({"Minecraft Minecraft 1.0"});
  // The cut falls in the trailing counts, after the pool. The version string is still whole, yet
  // the damaged class gives no answer.
  EXPECT_EQ(detect({{kClient, whole.substr(0, whole.size() - 3)}}), std::nullopt);
  EXPECT_EQ(detect({{kClient, "not a class file"}}), std::nullopt);

  const auto not_a_jar = dir_ / "plain.jar";
  std::ofstream(not_a_jar) << "plain text";
  EXPECT_EQ(detect_game_version_from_client_jar_file(not_a_jar), std::nullopt);
  EXPECT_EQ(detect_game_version_from_client_jar_file(dir_ / "missing.jar"), std::nullopt);
  EXPECT_EQ(detect_game_version_from_client_jar(nullptr), std::nullopt);
}

TEST(ClassFileTest, ModifiedUtf8) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"plain", "plain"},
      {"\xC0\x80", std::string("\0", 1)},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // U+1F600 as two surrogates
      {"\xED\xA0\xBD", std::nullopt},
      {"\xED\xB8\x80", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"\xC3", std::nullopt},
      {"\xC3\x28", std::nullopt},
      {"\xF0\x9F\x98\x80", std::nullopt},  // four-byte forms are not modified UTF-8
  };
  // The pair D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, while either half alone
  // is refused. A NUL must come as C0 80; the raw zero byte is refused, and the explicit lengths
  // in the table keep the literals from ending at it.
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decode_modified_utf8(bytes), expected);
}

TEST(ClassFileTest, MalformedClassFilesAreRefused) {
  EXPECT_FALSE(read_class_string_constants(""));
  EXPECT_FALSE(read_class_string_constants("\xCA\xFE\xBA\xBE"));
  ClassBuilder b;
  b.string("x");
  const std::string good = b.build();
  ASSERT_TRUE(read_class_string_constants(good));
  // Just String constants are listed: the class name that build() adds is a Utf8 entry used by a
  // Class entry, so it does not show up.
  EXPECT_EQ(read_class_string_constants(good).value(), (std::vector<std::optional<std::string>>{"x"}));
  // Even a file short of its last byte is refused, so the reader has to check past the pool to the
  // closing counts.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(read_class_string_constants(good.substr(0, cut))) << cut;
  }
  std::string bad_tag = good;
  bad_tag[10] = '\x02';  // the first pool entry's tag
  EXPECT_FALSE(read_class_string_constants(bad_tag));
}

}  // namespace
}  // namespace olvex::instance::version
