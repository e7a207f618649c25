// The team archive in the main window: the connection's settings dialog, the
// sync under its progress window with a real server and a second program
// folder, the status pane, the browser's marks and a server out of reach.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeView>

#include "app/archive/archive_commands.h"
#include "app/archive/archive_settings_dialog.h"
#include "app/browser/measurement_browser.h"
#include "app_fixture.h"
#include "archive/archive_connection.h"
#include "archive/archive_queries.h"
#include "archive/installation.h"
#include "archive/pg_server.h"
#include "chart/qt_text.h"
#include "model/shared_data_file.h"

namespace plm::test::app {
namespace {

using plm::app::ArchiveCommands;
using plm::app::ArchiveSettingsDialog;

// What the user types, as key presses into the focused widget.
void type(QWidget* widget, const char* utf8) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(utf8));
    QCoreApplication::sendEvent(widget, &press);
}

void press(QWidget* widget, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

class ArchiveSettingsTest : public AppHome {
  protected:
    // What [Archive] holds in the settings file, read anew.
    settings::AppSettings stored() {
        settings::AppSettings s;
        s.Locate(settings::ProfileFile::Kind::ProgramFolder);
        s.Load();
        return s;
    }
};

TEST_F(ArchiveSettingsTest, TheFieldsMakeTheConnectionStringThatOkStores) {
    ArchiveSettingsDialog dialog(plm::app::appSettings());
    type(dialog.field(ArchiveSettingsDialog::Host), "db.example");
    type(dialog.field(ArchiveSettingsDialog::Port), "5433");
    type(dialog.field(ArchiveSettingsDialog::Database), "plm archive");
    type(dialog.field(ArchiveSettingsDialog::User), "o'brien");
    press(dialog.sslMode(), Qt::Key_End);  // the last choice: verify-full
    dialog.interval()->setValue(15);
    const std::string expected =
        "host='db.example' port='5433' dbname='plm archive' user='o\\'brien' sslmode='verify-full'";
    EXPECT_EQ(dialog.connection()->text().toStdString(), expected);

    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored().archiveConnection, expected);
    EXPECT_EQ(stored().archiveIntervalMinutes, 15);
    EXPECT_TRUE(prompts.shown().empty());

    // Opened again, the dialog shows the stored string in its fields; a
    // string typed in fills them.
    ArchiveSettingsDialog again(plm::app::appSettings());
    EXPECT_EQ(again.field(ArchiveSettingsDialog::User)->text(), "o'brien");
    EXPECT_EQ(again.sslMode()->currentData().toString(), "verify-full");
    press(again.connection(), Qt::Key_End);
    for (int i = again.connection()->text().size(); i > 0; --i)
        press(again.connection(), Qt::Key_Backspace);
    type(again.connection(), "host=h1 dbname=d1 sslmode=require");
    EXPECT_EQ(again.field(ArchiveSettingsDialog::Host)->text(), "h1");
    EXPECT_EQ(again.field(ArchiveSettingsDialog::Port)->text(), "");
    EXPECT_EQ(again.sslMode()->currentData().toString(), "require");
}

TEST_F(ArchiveSettingsTest, APasswordIsRefusedAndNeverStored) {
    for (const char* typed :
         {"host=db.example password=secret", "postgresql://field:secret@db.example/plm"}) {
        SCOPED_TRACE(typed);
        prompts.clear();
        ArchiveSettingsDialog dialog(plm::app::appSettings());
        type(dialog.connection(), typed);
        dialog.OnOK();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].kind, ScriptedPrompter::Kind::Stop);
        EXPECT_EQ(prompts.shown()[0].text, archive::passwordRefusedText());
        EXPECT_EQ(stored().archiveConnection, "");
        for (const auto& file : std::filesystem::recursive_directory_iterator(home.path())) {
            if (file.is_regular_file()) {
                EXPECT_EQ(readFile(file.path().string()).find("secret"), std::string::npos);
            }
        }

        // The test button does not send it either: the refusal is its answer.
        dialog.OnTest();
        EXPECT_EQ(cp(dialog.answer()->toPlainText()), archive::passwordRefusedText());
    }
}

class ArchiveWindowTest : public AppWindow {
  protected:
    void useArchive(const std::string& connection) {
        settings().archiveConnection = connection;
        settings().saveArchive();
    }
    ArchiveCommands& commands() { return *frame->findChild<ArchiveCommands*>(); }
    QString status() { return frame->statusBar()->currentMessage(); }
    std::string pane() { return cp(commands().statusPane()->text()); }

    // The browser rows of `customer / circuit / name` that carry the mark.
    std::vector<bool> marks(const std::string& customer, const std::string& circuit,
                            const std::string& name) {
        plm::app::BrowserModel& model = frame->browser().model();
        const QModelIndex at = model.indexOf({customer, circuit, name, -1});
        std::vector<bool> marked;
        for (int row = 0; row < model.rowCount(at); ++row)
            marked.push_back(model.marked(model.index(row, 0, at)));
        return marked;
    }
};

TEST_F(ArchiveWindowTest, WithNoArchiveNothingIsShown) {
    ASSERT_TRUE(smallTree().save(settings().dataFilePath(), plm::app::guiErrorReporter()));
    openWindow();
    EXPECT_TRUE(commands().statusPane()->isHidden());
    EXPECT_EQ(marks("Tokyo Works", "Line 1", "Close"), (std::vector<bool>{false, false}));
    EXPECT_FALSE(commands().autoSyncTimer().isActive());

    // Asked for, the sync says where the archive is set and changes nothing.
    EXPECT_FALSE(commands().OnSync());
    ASSERT_EQ(prompts.texts().size(), 1u);
    EXPECT_NE(prompts.texts()[0].find("[Archive] Connection"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.file("ARCHIVE.SYN")));
}

TEST_F(ArchiveWindowTest, AServerOutOfReachLeavesTheTreeAsItWasAndSaysSo) {
    ASSERT_TRUE(smallTree().save(settings().dataFilePath(), plm::app::guiErrorReporter()));
    const std::string before = readFile(dataFile());
    // A socket folder that does not exist: libpq gives up at once.
    useArchive("host=" + home.file("no-server") + " dbname=plm");
    settings().archiveIntervalMinutes = 5;
    openWindow();
    EXPECT_EQ(pane(), sj("未同期　未送信 2件"));
    EXPECT_EQ(marks("Tokyo Works", "Line 1", "Close"), (std::vector<bool>{true, true}));
    EXPECT_EQ(commands().autoSyncTimer().interval(), 5 * 60 * 1000);

    const QString failed = qsj("アーカイブと同期できませんでした。データは変更していません：");
    // From the timer: the status bar alone says it.
    EXPECT_FALSE(commands().OnSync(true));
    EXPECT_TRUE(status().startsWith(failed)) << status().toStdString();
    EXPECT_TRUE(prompts.shown().empty());
    // Asked for: a message with libpq's reason too.
    frame->statusBar()->clearMessage();
    EXPECT_FALSE(commands().OnSync());
    EXPECT_TRUE(status().startsWith(failed));
    ASSERT_EQ(prompts.texts().size(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind(sj("アーカイブと同期できませんでした\n"), 0), 0u);

    EXPECT_EQ(readFile(dataFile()), before);
    EXPECT_EQ(marks("Tokyo Works", "Line 1", "Close"), (std::vector<bool>{true, true}));
    EXPECT_EQ(pane(), sj("未同期　未送信 2件"));
}

// Folder A is this window; folder B syncs through plmtool.
TEST_F(ArchiveWindowTest, ASyncPushesWhatIsRegisteredHerePullsTheOtherFolderAndAsksConflicts) {
    PgServer& server = sharedServer();
    const std::string conninfo = server.createDatabase();
    archive::initArchive(conninfo);
    Installation other(conninfo);
    other.edit([](model::CustomerTree& tree) {
        model::findOrAddMeasurementName(tree, "Kobe", "Line 2", "Open").records.add(record(5, 8));
    });
    ASSERT_EQ(other.sync().status, 0) << other.sync().err;

    ASSERT_TRUE(smallTree().save(settings().dataFilePath(), plm::app::guiErrorReporter()));
    useArchive(conninfo);
    openWindow();
    EXPECT_EQ(marks("Tokyo Works", "Line 1", "Close"), (std::vector<bool>{true, true}));
    bool windowShown = false;
    commands().setSyncStartedHook(
        [&](QProgressDialog& window) { windowShown = window.isVisible() && window.isModal(); });

    ASSERT_TRUE(commands().OnSync());
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(status(), qsj("アーカイブと同期しました（送信 2件　受信 1件）"));
    EXPECT_EQ(model::findMeasurementName(doc->tree(), "Kobe", "Line 2", "Open")->records.count(),
              1);
    EXPECT_EQ(marks("Tokyo Works", "Line 1", "Close"), (std::vector<bool>{false, false}));
    EXPECT_EQ(marks("Kobe", "Line 2", "Open"), (std::vector<bool>{false}));
    EXPECT_EQ(pane().rfind(sj("最終同期 ")), 0u) << pane();
    EXPECT_NE(pane().find(sj("未送信 0件")), std::string::npos);

    ASSERT_EQ(other.sync().status, 0);
    const model::CustomerTree otherTree = other.tree();
    const model::MeasurementName* pulled =
        model::findMeasurementName(otherTree, "Tokyo Works", "Line 1", "Close");
    ASSERT_NE(pulled, nullptr);
    EXPECT_EQ(pulled->records.count(), 2);

    // The same measurement changed on both sides: asked once, theirs kept.
    other.edit([](model::CustomerTree& tree) {
        model::findMeasurementName(tree, "Kobe", "Line 2", "Open")->records.at(0).cond.comment =
            "theirs";
    });
    ASSERT_EQ(other.sync().status, 0);
    model::CustomerTree mine = doc->workingCopy();
    model::findMeasurementName(mine, "Kobe", "Line 2", "Open")->records.at(0).cond.comment = "mine";
    ASSERT_TRUE(doc->commitRestored(std::move(mine)));
    EXPECT_EQ(marks("Kobe", "Line 2", "Open"), (std::vector<bool>{true}));
    prompts.clear();
    prompts.queueNo();
    ASSERT_TRUE(commands().OnSync());
    ASSERT_EQ(prompts.texts().size(), 1u);
    EXPECT_NE(prompts.texts()[0].find("Kobe / Line 2 / Open"), std::string::npos);
    EXPECT_NE(prompts.texts()[0].find(sj("（こちら：変更　アーカイブ")), std::string::npos);
    EXPECT_EQ(model::findMeasurementName(doc->tree(), "Kobe", "Line 2", "Open")
                  ->records.at(0)
                  .cond.comment,
              "theirs");
    EXPECT_EQ(marks("Kobe", "Line 2", "Open"), (std::vector<bool>{false}));

    // 中止 before the first measurement: nothing goes, the mark stays, and
    // the next sync sends it.
    model::CustomerTree more = doc->workingCopy();
    model::findMeasurementName(more, "Kobe", "Line 2", "Open")->records.add(record(6, 9));
    ASSERT_TRUE(doc->commitRestored(std::move(more)));
    commands().setSyncStartedHook(
        [](QProgressDialog& window) { window.findChild<QPushButton*>()->click(); });
    ASSERT_TRUE(commands().OnSync());
    EXPECT_EQ(status(), qsj("アーカイブとの同期を中止しました（送信 0件　受信 0件）。"
                            "次の同期で続きから行います"));
    EXPECT_EQ(marks("Kobe", "Line 2", "Open"), (std::vector<bool>{false, true}));
    commands().setSyncStartedHook({});
    ASSERT_TRUE(commands().OnSync());
    EXPECT_EQ(status(), qsj("アーカイブと同期しました（送信 1件　受信 0件）"));
    EXPECT_EQ(marks("Kobe", "Line 2", "Open"), (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace plm::test::app
