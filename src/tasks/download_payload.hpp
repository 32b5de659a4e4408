#pragma once
// The download parameters that a task carries, seen from the task system: it stores them in the
// task's record, fills in a missing file name, resolves the destination and hides secret header
// values before a record leaves the process. The parameters themselves are the download
// engine's record (net::DownloadParam), read and written by its own field tables, so a task
// parameter that a page sends is checked in full when the command's arguments are read.
//
// Copies share one record: the task's record, the copy its download runs on and every snapshot
// handed to the pages are the same parameters, so a group of thousands of downloads holds each
// once. A change through a copy that shares the record gives that copy a record of its own
// first; the others keep what they had.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tasks/net/download_param.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"

namespace olvex::tasks {

class DownloadParam {
 public:
  DownloadParam() = default;
  explicit DownloadParam(net::DownloadParam param) : param_(std::make_shared<net::DownloadParam>(std::move(param))) {}
  // For parameters built in code: `src` must be an absolute URL.
  static DownloadParam make(std::string_view src, const std::filesystem::path& dest,
                            std::optional<std::string> filename = std::nullopt);

  const net::DownloadParam& engine() const noexcept { return param_ ? *param_ : empty(); }
  // The parameters to change: a record shared with another copy is copied first.
  net::DownloadParam& engine() { return own(); }
  // The record itself, as every copy of these parameters shares it; never null.
  std::shared_ptr<const net::DownloadParam> shared() const;

  std::string src() const { return engine().src.text(); }
  const utils::PathText& dest() const noexcept { return engine().dest; }
  const std::optional<std::string>& filename() const noexcept { return engine().filename; }
  void set_filename(std::optional<std::string> name) { own().filename = std::move(name); }
  const std::optional<net::DownloadHeaders>& custom_headers() const noexcept { return engine().custom_headers; }
  void set_custom_headers(std::optional<net::DownloadHeaders> headers) { own().custom_headers = std::move(headers); }

  // The members as a JSON object, in the record's order.
  json::Value fields() const;
  // The same, assignable: assigning an object reads it as the parameters (a failed read leaves
  // them as they were).
  class Fields {
   public:
    explicit Fields(DownloadParam& owner) : owner_(&owner) {}
    Fields& operator=(const json::Value& object);
    operator json::Value() const { return std::as_const(*owner_).fields(); }

   private:
    DownloadParam* owner_;
  };
  Fields fields() { return Fields(*this); }

  friend bool operator==(const DownloadParam& a, const DownloadParam& b) {
    return a.param_ == b.param_ || a.engine() == b.engine();
  }

 private:
  static const net::DownloadParam& empty() noexcept;
  net::DownloadParam& own();

  // None until the parameters are first set: then the default ones stand.
  std::shared_ptr<net::DownloadParam> param_;
};
OLVEX_JSON_DECLARE(DownloadParam)

}  // namespace olvex::tasks
