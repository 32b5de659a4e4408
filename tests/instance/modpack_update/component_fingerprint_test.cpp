// The component pack fingerprint over known bytes, and what does and does not take part.

#include <gtest/gtest.h>

#include "instance/modpack_update/component_fingerprint.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

// The text has to be valid JSON, as value() is taken without a check; its shape is free, which the
// last comparison of this file uses.
StoredComponentPack pack(const char* mmc_pack) {
  StoredComponentPack out;
  out.mmc_pack = codec::SortedValue{json::parse(mmc_pack).value()};
  return out;
}

StoredRemoteFile file(std::string path, std::string sha1) {
  StoredRemoteFile f;
  f.path = std::move(path);
  f.key.sha1 = std::move(sha1);
  return f;
}

TEST(ComponentFingerprintTest, ComponentsAreSortedAndCachedVersionsStandIn) {
  // "olvex-components/1\n" then net.minecraft 1.20.1 and org.quiltmc.quilt-loader 0.26.0.
  EXPECT_EQ(component_pack_fingerprint(pack(R"({"components":[
                {"uid":"org.quiltmc.quilt-loader","version":"0.26.0","cachedName":"Quilt"},
                {"uid":"net.minecraft","cachedVersion":"1.20.1"},
                {"version":"no uid"}, 7]})")),
            "1ecde9642d1f0a716ac74ab13cf159d63d14f71a");
}

TEST(ComponentFingerprintTest, FilesAndOverriddenJavaArgumentsTakePart) {
  StoredComponentPack with_files = pack(R"({"components":[{"uid":"a","version":7}]})");
  with_files.files = {file("b.txt", "0000000000000000000000000000000000000001"),
                      file("a.txt", "ABCDEF0000000000000000000000000000000000")};
  // The switch counts as on in mixed case, so the Java arguments take part here. The " true"
  // below, with its leading space, must give another fingerprint.
  with_files.instance_cfg = {{"OverrideJavaArgs", "TrUe"}, {"JvmArgs", "-Xmx2G"}, {"Other", "x"}};
  EXPECT_EQ(component_pack_fingerprint(with_files), "713a5cb2a2405bd6a2c6557e125d443ad717a479");

  StoredComponentPack plain = with_files;
  plain.instance_cfg["OverrideJavaArgs"] = " true";
  EXPECT_NE(component_pack_fingerprint(plain), component_pack_fingerprint(with_files));
  // With the switch off the arguments are left out, so going from -Xmx2G to -Xmx8G changes
  // nothing.
  plain.instance_cfg["OverrideJavaArgs"] = "false";
  StoredComponentPack other_args = plain;
  other_args.instance_cfg["JvmArgs"] = "-Xmx8G";
  EXPECT_EQ(component_pack_fingerprint(plain), component_pack_fingerprint(other_args));
  // A root that is an array and components that are an object both count as having no components.
  EXPECT_EQ(component_pack_fingerprint(pack("[]")), component_pack_fingerprint(pack(R"({"components":{}})")));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
