#include "platform/message_box.hpp"
#include "platform/notifications.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/environment.hpp"
#include "support/session_bus.hpp"

namespace olvex::platform {
namespace {

TEST(RecordingMessageBox, RecordsWritesAndAnswersAtOnce) {
  std::ostringstream out;
  RecordingMessageBox box(&out);
  const MessageBoxRequest failure{"Initialization error",
                                  "Cannot initialize OLVEX due to an error:\ndisk full",
                                  MessageBoxIcon::error, MessageBoxButtons::ok};
  // Nobody is asked, so the buttons alone settle the answer: ok gives ok, and yes_no gives yes.
  // Code under test that asks a question thus takes its yes branch.
  EXPECT_EQ(box.show(failure), MessageBoxAnswer::ok);
  EXPECT_EQ(box.show({"Question", "Go on?", MessageBoxIcon::warning, MessageBoxButtons::yes_no}),
            MessageBoxAnswer::yes);

  const auto shown = box.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], failure);
  // The icon and title share the first line and the text starts on the next. A line break inside
  // the text is written as it is, so one request can fill more than two lines.
  EXPECT_EQ(out.str(),
            "[message box: error] Initialization error\n"
            "Cannot initialize OLVEX due to an error:\ndisk full\n"
            "[message box: warning] Question\nGo on?\n");
}

TEST(RecordingMessageBox, WritesToStandardErrorByDefault) {
  testing::internal::CaptureStderr();
  // Both objects are built without a stream and write while the capture is on. GetCapturedStderr
  // ends the capture, so the two calls have to come before it.
  RecordingMessageBox().show({"Title", "Text", MessageBoxIcon::info, MessageBoxButtons::ok});
  RecordingNotifier().notify({"Friend online", "Steve is playing"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Title\nText\n"), std::string::npos);
  EXPECT_NE(err.find("[notification] Friend online: Steve is playing\n"), std::string::npos);
}

TEST(RecordingNotifier, RecordsTitleAndBody) {
  std::ostringstream out;
  RecordingNotifier notifier(&out);
  notifier.notify({"Download finished", "Fabric 0.15.7"});
  notifier.notify({"", "no title"});
  EXPECT_EQ(notifier.sent(), (std::vector<Notification>{{"Download finished", "Fabric 0.15.7"},
                                                        {"", "no title"}}));
  // A null stream is allowed, and the notification is recorded all the same.
  RecordingNotifier silent(nullptr);
  silent.notify({"a", "b"});
  EXPECT_EQ(silent.sent().size(), 1u);
}

// Notification servers that read the body as markup show the text as it was written.
TEST(DesktopMessageBox, TheBodyArrivesEscapedForMarkupAndTheSummaryAsWritten) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running()) << bus.error();
  ASSERT_TRUE(bus.start_services({"--notifications"})) << bus.error();
  MapEnvironment env(MapEnvironment::Values{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  DesktopMessageBox box(&env, "Olvex", "/opt/olvex/icon.png");
  box.show({"Saves & <worlds>", "Cannot open /home/a&b/<x>.dat: 5 > 3 &amp;", MessageBoxIcon::error});
  // Waits for the first call to be recorded, since the test does not count on it being there as
  // soon as show returns.
  const auto calls = bus.wait_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].find("summary")->as_string(), "Saves & <worlds>");
  // Text that already looks escaped is escaped again: &amp; becomes &amp;amp;, so a server that
  // decodes the body once shows the characters as they were written. The summary above goes out
  // unchanged.
  EXPECT_EQ(calls[0].find("body")->as_string(), "Cannot open /home/a&amp;b/&lt;x&gt;.dat: 5 &gt; 3 &amp;amp;");
}

}  // namespace
}  // namespace olvex::platform
