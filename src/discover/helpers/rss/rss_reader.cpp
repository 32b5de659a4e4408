/*
 * Parses an XML document with pugixml and copies a few texts from it into an RssFeed. Control
 * follows the nesting: read_rss_feed finds the channel, read_channel its own texts and items,
 * read_item the texts of one item, and read_text gathers the content of a single element. The
 * first error at any level is passed up unchanged and ends the reading, so no partly filled feed
 * is returned. The result owns its strings and does not depend on the parsed tree.
 */
#include "discover/helpers/rss/rss_feed.hpp"

#include <pugixml.hpp>

#include "utils/utf8_lossy.hpp"

namespace olvex::discover::helpers::rss {
namespace {

using Read = utils::Result<void, std::string>;

// Exactly the four characters XML counts as white space, whatever the locale. A no-break space is
// therefore kept.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Character data as written (the parser leaves references alone): the five predefined entities
// and character references decoded, anything else refused. pugixml would pass an undefined
// reference through as text; the feeds' format has no other entities to offer.
Read append_unescaped(std::string_view raw, std::string& out) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(pos));
      break;
    }
    out.append(raw.substr(pos, amp - pos));
    // The name runs to the next ";" however far off that is, so a bare "&" in the text is refused
    // too: "a & b; c" gives the name " b", which is undefined.
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos) return utils::fail(std::string("unterminated reference"));
    const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name.size() >= 2 && name[0] == '#') {
      // Only a lower-case x marks hexadecimal. In "&#X41;" the X is read as a decimal digit and
      // refused.
      const bool hex = name[1] == 'x';
      const std::string_view number = name.substr(hex ? 2 : 1);
      // At most eight digits keep the value within 32 bits, since eight hexadecimal digits reach
      // 0xFFFFFFFF at most. The range test below can then rely on it.
      if (number.empty() || number.size() > 8) return utils::fail(std::string("bad character reference"));
      char32_t value = 0;
      for (const char c : number) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return utils::fail(std::string("bad character reference"));
        // For "&#x41;" the value goes from 4 to 4 × 16 + 1 = 65, the letter A.
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      }
      // Zero, the surrogate range and values past the last code point are not characters that XML
      // can hold or UTF-8 can encode.
      if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return utils::fail(std::string("bad character reference"));
      }
      utils::append_utf8(out, value);
    } else {
      return utils::fail("undefined entity reference &" + std::string(name) + ";");
    }
    pos = semi + 1;
  }
  return utils::ok;
}

// The element's character data and CDATA in document order; white space trimmed off the start
// of a leading run and the end of a trailing run of character data, never inside CDATA.
Read read_text(const pugi::xml_node& element, std::string& out) {
  out.clear();
  // The parts are gathered before any is written, because trimming the end needs to know which
  // part is the last.
  std::vector<pugi::xml_node> parts;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return utils::fail("element inside <" + std::string(element.name()) + ">");
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) parts.push_back(child);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view value = parts[i].value();
    // References are not recognised inside CDATA, so its content goes out untouched and "&amp;"
    // there stays five characters.
    if (parts[i].type() == pugi::node_cdata) {
      out.append(value);
      continue;
    }
    // Only the outer edges are trimmed. Character data " a ", CDATA " b " and character data " c "
    // give "a  b  c", with both inner gaps kept. If CDATA comes first, the character data after it
    // keeps its leading space.
    if (i == 0) {
      while (!value.empty() && is_xml_space(value.front())) value.remove_prefix(1);
    }
    if (i + 1 == parts.size()) {
      while (!value.empty() && is_xml_space(value.back())) value.remove_suffix(1);
    }
    if (auto read = append_unescaped(value, out); !read) return read;
  }
  return utils::ok;
}

// A known text member: a second one is a duplicate.
Read read_member(const pugi::xml_node& element, bool& seen, std::string& out) {
  // An empty element counts as seen as well, which is why a flag is kept and the text is not
  // tested for being empty.
  if (seen) return utils::fail("duplicate field `" + std::string(element.name()) + "`");
  seen = true;
  return read_text(element, out);
}

utils::Result<RssItem, std::string> read_item(const pugi::xml_node& element) {
  RssItem item;
  // Pairs an element name with the field it fills and a flag of its own. The table is local to the
  // call, so duplicates are counted per item.
  struct Member {
    std::string_view name;
    std::string RssItem::*field;
    bool seen = false;
  };
  Member members[] = {{"title", &RssItem::title},   {"link", &RssItem::link}, {"description", &RssItem::description},
                      {"pubDate", &RssItem::pubDate}, {"guid", &RssItem::guid}, {"category", &RssItem::category}};
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    for (Member& m : members) {
      if (m.name == child.name()) {
        if (auto read = read_member(child, m.seen, item.*m.field); !read) return utils::fail(std::move(read).error());
        break;
      }
    }
  }
  // None of the members is required: one that does not occur leaves its text empty.
  return item;
}

utils::Result<RssChannel, std::string> read_channel(const pugi::xml_node& element) {
  RssChannel channel;
  bool title_seen = false;
  bool description_seen = false;
  // Goes from None to Running at the first item and to Ended at the next other element. The order
  // item, item, title passes, but a further item after that title is refused.
  enum class Items { None, Running, Ended } items = Items::None;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "item") {
      if (items == Items::Ended) return utils::fail(std::string("duplicate field `item`"));
      items = Items::Running;
      auto item = read_item(child);
      if (!item) return utils::fail(std::move(item).error());
      channel.item.push_back(std::move(*item));
      continue;
    }
    // Unknown elements end the run too. Text between items does not, because it was skipped above.
    if (items == Items::Running) items = Items::Ended;
    // Starts as success, so an element with an unknown name passes the check below without being
    // read.
    Read read = utils::ok;
    if (name == "title") {
      read = read_member(child, title_seen, channel.title);
    } else if (name == "description") {
      read = read_member(child, description_seen, channel.description);
    }
    if (!read) return utils::fail(std::move(read).error());
  }
  return channel;
}

}  // namespace

utils::Result<RssFeed, std::string> read_rss_feed(std::string_view document) {
  pugi::xml_document xml;
  // References are left as written and decoded by read_text; the document type declaration is
  // parsed past but nothing of it is used.
  const unsigned options = pugi::parse_cdata | pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_doctype;
  // parse_ws_pcdata keeps runs made of white space alone, so a space between two CDATA sections is
  // not lost. The encoding is fixed to UTF-8, so pugixml does not try to detect another one.
  const pugi::xml_parse_result parsed =
      xml.load_buffer(document.data(), document.size(), options, pugi::encoding_utf8);
  if (!parsed) return utils::fail(std::string(parsed.description()));
  // The name of the root element is not checked; what counts is a child called "channel".
  pugi::xml_node root = xml.document_element();
  if (!root) return utils::fail(std::string("no root element"));
  RssFeed feed;
  bool channel_seen = false;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || std::string_view(child.name()) != "channel") continue;
    if (channel_seen) return utils::fail(std::string("duplicate field `channel`"));
    channel_seen = true;
    auto channel = read_channel(child);
    if (!channel) return utils::fail(std::move(channel).error());
    feed.channel = std::move(*channel);
  }
  // A document without a channel is no error and gives a feed with empty texts and no items.
  return feed;
}

}  // namespace olvex::discover::helpers::rss
