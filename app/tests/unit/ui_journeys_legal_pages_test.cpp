// The journeys page's lines and snapshot, and the legal page's documents: the file format, a
// missing or malformed file, the reload, and the documents delivered beside the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "support/failure_outcome.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/view_models/journeys_page_view_model.h"
#include "ui/view_models/legal_page_view_model.h"

namespace tervane::app {
namespace {

using testing::waitFor;

// Builds a journey whose end is its start plus `seconds`, so a negative value gives an end before
// the start. The id comes from the start time, so two journeys with the same start would share it.
// Direction 1 is the outward one and 0 the way back, as the expected titles show.
Journey journeyOf(int direction, const QString& name, const QDateTime& started, int seconds) {
  Journey out;
  out.id = started.toString(Qt::ISODate);
  out.nodeId = QStringLiteral("n");
  out.nodeName = name;
  out.direction = direction;
  out.started = started;
  out.ended = started.addSecs(seconds);
  out.feedback = QStringLiteral("未评价");
  return out;
}

TEST(JourneysPage, LinesNameTheDirectionNodeStartAndDuration) {
  const QDateTime may5(QDate(2024, 5, 5), QTime(9, 7, 30));
  struct Case {
    Journey journey;
    bool english;
    JourneyLine line;
  };
  // 3725 s is 1 h 2 min 5 s, hence "01:02:05"; 100 hours must print as "100:00:00", neither
  // wrapping at a day nor cut to two digits. Month and day are unpadded, the clock is padded, and
  // the 30 seconds of the start time are dropped. The first row also expects the protocol words in
  // the node name to be replaced, while the node name in the second stays Chinese on an English
  // page.
  const Case cases[] = {
      {journeyOf(1, QStringLiteral("HK VLESS REALITY"), may5, 3725),
       false,
       {"出海 · HK 稳定线路", "5-5 09:07", "01:02:05"}},
      {journeyOf(1, QStringLiteral("自动选择"), may5, 59),
       true,
       {"Global · 自动选择", "5-5 09:07", "00:00:59"}},
      {journeyOf(0, QStringLiteral("上海 01"), QDateTime(QDate(2024, 12, 31), QTime(23, 5)),
                 100 * 3600),
       true,
       {"Back to CN · 上海 01", "12-31 23:05", "100:00:00"}},
      // An end before the start reads as no time at all.
      {journeyOf(0, QString(), may5, -30), false, {"回国 · ", "5-5 09:07", "00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.title.toStdString());
    EXPECT_EQ(journeyLine(c.journey, c.english), c.line);
  }
}

TEST(JourneysPage, KeepsTheListItWasOpenedWith) {
  testing::MemoryLocalStore stores;
  nlohmann::ordered_json stored = nlohmann::ordered_json::array();
  const QDateTime start(QDate(2024, 5, 5), QTime(9, 7));
  stored.push_back(journeyOf(1, QStringLiteral("JP 01"), start.addDays(1), 10).toJson());
  stored.push_back(journeyOf(0, QStringLiteral("SH 01"), start, 20).toJson());
  // The history goes into the preferences as one JSON array text, before the store is moved into
  // the controller and init() runs.
  stores.preferences->setText(storeKeys::journeys, QString::fromStdString(stored.dump()));
  AcceleratorController controller(std::move(stores.store),
                                   std::make_unique<testing::MemoryTunnelBridge>(),
                                   testing::offlineControllerOptions());
  testing::runTask(controller.init());

  JourneysPageViewModel page(controller);
  EXPECT_FALSE(page.empty());
  // Stops the test on a wrong count, because the lines are indexed below.
  ASSERT_EQ(page.lines().size(), 2);
  EXPECT_EQ(page.lines()[0].title, QStringLiteral("出海 · JP 01"));
  EXPECT_EQ(page.title(), QStringLiteral("连接记录"));
  // The same page object is asked again after the switch: the direction word and the title change
  // language, the stored node name does not.
  controller.setLanguage(AppLanguage::en);
  EXPECT_EQ(page.lines()[1].title, QStringLiteral("Back to CN · SH 01"));
  EXPECT_EQ(page.title(), QStringLiteral("History"));
  EXPECT_EQ(page.rows().size(), 2);
}

TEST(JourneysPage, EmptyHistoryShowsTheInvitation) {
  testing::MemoryLocalStore stores;
  AcceleratorController controller(std::move(stores.store),
                                   std::make_unique<testing::MemoryTunnelBridge>(),
                                   testing::offlineControllerOptions());
  testing::runTask(controller.init());
  const JourneysPageViewModel page(controller);
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(page.emptyTitle(), QStringLiteral("还没有连接记录"));
  EXPECT_EQ(page.emptyHint(), QStringLiteral("下一次启航，会记录在这里"));
}

TEST(LegalDocumentFormat, AcceptsOnlyTextUpdatedAndTitledSections) {
  const LegalDocument two{
      QStringLiteral("2024-05-05"),
      {{QStringLiteral("一"), QStringLiteral("a\nb")}, {QStringLiteral("二"), QString()}}};
  // Inside the raw literal `\n` is a JSON escape, which parsing turns into the newline of the
  // expected body. The members "extra" and "more" are unknown and must be ignored, and an empty
  // body is valid.
  EXPECT_EQ(parseLegalDocument(R"({"updated":"2024-05-05","sections":[
      {"title":"一","body":"a\nb"},{"title":"二","body":"","extra":1}],"more":true})"),
            two);
  EXPECT_EQ(parseLegalDocument(R"({"updated":"v1","sections":[]})"),
            (LegalDocument{QStringLiteral("v1"), {}}));

  // Wrong types, missing members, a section that is not an object, an array at the top, cut-off
  // JSON and empty text must end in the same FormatFailure message, so a JSON syntax error may not
  // escape as an exception of the JSON library.
  const char* const malformed[] = {
      R"({"updated":20240505,"sections":[]})",
      R"({"sections":[]})",
      R"({"updated":"v1"})",
      R"({"updated":"v1","sections":{}})",
      R"({"updated":"v1","sections":[{"title":"t"}]})",
      R"({"updated":"v1","sections":[{"title":1,"body":"b"}]})",
      R"({"updated":"v1","sections":["t"]})",
      R"([{"updated":"v1","sections":[]}])",
      R"({"updated":"v1","sections":[)",
      "",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    EXPECT_EQ(testing::failureMessageOf<FormatFailure>([&] { parseLegalDocument(text); }),
              QStringLiteral("协议文件格式错误"));
  }
}

class LegalPageTest : public ::testing::Test {
 protected:
  LegalPageTest()
      : controller_(std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
                    testing::offlineControllerOptions()) {
    testing::runTask(controller_.init());
  }

  // Replaces the whole file, so a test can write the same name twice. The file is closed when
  // `file` goes out of scope, which puts the text on disk before the page reads it. A failed
  // ASSERT leaves only this helper; the test itself runs on.
  void write(const QString& name, const QByteArray& text) {
    QFile file(directory_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }

  // True for a failure as well as a success, so a test that waits on it must still check which of
  // the two it got.
  static bool settled(const LegalPageViewModel& page) {
    return page.status() != LegalPageViewModel::Status::loading;
  }

  // Declared before the controller, whose constructor call moves the store out of it; members are
  // initialized in this order.
  testing::MemoryLocalStore stores_;
  AcceleratorController controller_;
  QTemporaryDir directory_;
};

TEST_F(LegalPageTest, AMissingOrMalformedFileOffersAReloadThatReadsItAgain) {
  LegalPageViewModel page(controller_);
  page.setKindName(QStringLiteral("terms"));
  page.setDirectory(directory_.path());
  EXPECT_EQ(page.status(), LegalPageViewModel::Status::loading);
  ASSERT_TRUE(waitFor([&] { return settled(page); }));
  EXPECT_EQ(page.status(), LegalPageViewModel::Status::failed);  // no file
  EXPECT_EQ(page.failureText(), QStringLiteral("协议加载失败，请重试"));
  EXPECT_EQ(page.title(), QStringLiteral("使用条款"));

  write(QStringLiteral("terms.json"), R"({"updated":3,"sections":[]})");
  // reload() has to leave the failed status at once. Otherwise settled() would be true straight
  // away on the old result, and the wait below would prove nothing.
  page.reload();
  ASSERT_TRUE(waitFor([&] { return settled(page); }));
  EXPECT_EQ(page.status(), LegalPageViewModel::Status::failed);

  write(QStringLiteral("terms.json"),
        R"({"updated":"2027-01-03","sections":[{"title":"T","body":"B"}]})");
  page.reload();
  EXPECT_EQ(page.status(), LegalPageViewModel::Status::loading);
  ASSERT_TRUE(waitFor([&] { return settled(page); }));
  ASSERT_EQ(page.status(), LegalPageViewModel::Status::loaded);
  EXPECT_EQ(page.updatedText(), QStringLiteral("更新日期 2027-01-03"));
  ASSERT_EQ(page.sections().size(), 1);
  // The loaded document is kept and only its surrounding texts change language; no further reload
  // is needed.
  controller_.setLanguage(AppLanguage::en);
  EXPECT_EQ(page.updatedText(), QStringLiteral("Updated 2027-01-03"));
  EXPECT_EQ(page.reloadText(), QStringLiteral("Reload"));
}

TEST_F(LegalPageTest, EmptySectionsShowOnlyTheUpdatedLine) {
  write(QStringLiteral("privacy.json"), R"({"updated":"v2","sections":[]})");
  // No kind is set here, yet privacy.json is the file that loads: privacy is the kind a new page
  // starts with.
  LegalPageViewModel page(controller_);
  page.setDirectory(directory_.path());
  ASSERT_TRUE(waitFor([&] { return settled(page); }));
  EXPECT_EQ(page.status(), LegalPageViewModel::Status::loaded);
  EXPECT_EQ(page.updatedText(), QStringLiteral("更新日期 v2"));
  EXPECT_TRUE(page.sections().isEmpty());
}

// The build puts the delivered documents beside each program that shows the page.
TEST_F(LegalPageTest, TheDeliveredDocumentsLoad) {
  for (const char* kind : {"privacy", "terms"}) {
    SCOPED_TRACE(kind);
    LegalPageViewModel page(controller_);
    page.setKindName(QString::fromLatin1(kind));
    // Without setDirectory() the page reads from the default directory, which the failure message
    // below prints.
    ASSERT_TRUE(waitFor([&] { return settled(page); }));
    ASSERT_EQ(page.status(), LegalPageViewModel::Status::loaded)
        << defaultLegalDirectory().toStdString();
    EXPECT_GE(page.sections().size(), 5);
  }
}

}  // namespace
}  // namespace tervane::app
