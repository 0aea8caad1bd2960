/*
 * Feeds DbGateTransferPanel with hand-made transfer values, without any cloud behind it, and reads
 * the rows back through the object names of their child widgets. The first test fixes the texts,
 * the bar and the Cancel signal for each stage of an upload or download; the second keeps one set
 * of rows on screen while language and look change around it. The panel takes the whole list with
 * each setTransfers() call and shows or hides itself by it.
 */
#include "presentation/features/database/db_gate_transfer_panel.h"
#include "support/screen_look.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The title is the same for all transfers, so rows can only be told apart by id and position.
// `total` of 0 means that the size is not known.
DbGateCloud::Transfer gateTransfer(int id, bool upload, qint64 done, qint64 total, bool cancelling = false) {
    DbGateCloud::Transfer t;
    t.id = id;
    t.upload = upload;
    t.title = QStringLiteral("Studio");
    t.done = done;
    t.total = total;
    t.cancelling = cancelling;
    return t;
}

// The same, its server's answer late.
DbGateCloud::Transfer slowTransfer(int id, bool upload, qint64 done, qint64 total) {
    DbGateCloud::Transfer t = gateTransfer(id, upload, done, total);
    t.serverSlow = true;
    return t;
}

}  // namespace

// Each running transfer is a row: what moves, how much, a bar (busy while
// the whole is unknown, the server works on a finished upload or a cancel
// waits) and a Cancel that names its transfer.
TEST(DbGateTransferPanelTest, EachTransferShowsItsProgressAndCancelsItself) {
    // `value` matters only where `busy` is false. Sizes are decimal: 10'000'000 bytes read as 10.0
    // MB. The bar counts in thousandths, so 2'500'000 of 10'000'000 gives 250. An upload with
    // `done` equal to `total` is still running, because the server has yet to confirm it, and its
    // bar turns busy.
    const struct {
        const char* name;
        DbGateCloud::Transfer transfer;
        const char* headline;
        const char* amount;
        bool busy;
        int value;
        bool cancellable;
    } cases[] = {
        {"an upload on its way", gateTransfer(1, true, 2'500'000, 10'000'000), "Uploading “Studio” to the cloud…",
         "2.5 MB of 10.0 MB", false, 250, true},
        {"an upload sent whole", gateTransfer(2, true, 10'000'000, 10'000'000), "Uploading “Studio” to the cloud…",
         "10.0 MB sent, waiting for the server", true, 0, true},
        {"a download of unknown size", gateTransfer(3, false, 1'200'000, 0), "Downloading “Studio” from the cloud…",
         "1.2 MB", true, 0, true},
        {"not started yet", gateTransfer(4, true, 0, 0), "Uploading “Studio” to the cloud…", "Preparing…", true, 0,
         true},
        // A cancel says what it waits for, with a busy bar.
        {"a download being cancelled", gateTransfer(5, false, 10, 100, true),
         "Cancelling the download of “Studio”: stopping the transfer…", "10 bytes of 100 bytes", true, 0, false},
        {"an upload being cancelled on its way", gateTransfer(6, true, 10, 100, true),
         "Cancelling the upload of “Studio”: stopping the transfer…", "10 bytes of 100 bytes", true, 0, false},
        {"an upload being cancelled after it went whole", gateTransfer(7, true, 100, 100, true),
         "Cancelling the upload of “Studio”: it was sent whole, waiting for the server's answer…",
         "100 bytes sent, waiting for the server", true, 0, false},
        // A server slow to answer is still awaited, and the row says so.
        {"an upload sent whole to a slow server", slowTransfer(8, true, 10'000'000, 10'000'000),
         "Uploading “Studio” to the cloud…", "10.0 MB sent; the server is slow to answer, still waiting", true, 0,
         true},
        {"a download whose server is slow to begin", slowTransfer(9, false, 0, 0),
         "Downloading “Studio” from the cloud…", "The server is slow to answer, still waiting", true, 0, true},
    };
    const QLocale before;
    // The decimal point and the units in the amounts depend on the default locale. It is fixed
    // before the panel is created and put back at the end, since it is shared by the whole
    // process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DbGateTransferPanel panel;
    QList<DbGateCloud::Transfer> all;
    for (const auto& c : cases) all << c.transfer;
    panel.setTransfers(all);
    EXPECT_FALSE(panel.isHidden());
    const QList<QWidget*> rows = panel.findChildren<QWidget*>(QStringLiteral("dbGateTransfer"));
    // Rows are expected in the order of the list given, so row i can be held against case i below.
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    QSignalSpy cancelled(&panel, &DbGateTransferPanel::cancelRequested);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // The quotation marks and the ellipsis are not ASCII, so the expected texts have to be
        // read as UTF-8.
        EXPECT_EQ(rows[i]->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"))->text(),
                  QString::fromUtf8(c.headline));
        EXPECT_EQ(rows[i]->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"))->text(),
                  QString::fromUtf8(c.amount));
        const QProgressBar* bar = rows[i]->findChild<QProgressBar*>(QStringLiteral("dbGateTransferBar"));
        // A QProgressBar whose minimum and maximum are both 0 shows the moving busy bar, so a
        // maximum of 0 is the sign for it.
        EXPECT_EQ(bar->maximum() == 0, c.busy);
        if (!c.busy) {
            EXPECT_EQ(bar->value(), c.value);
        }
        QPushButton* cancel = rows[i]->findChild<QPushButton*>(QStringLiteral("dbGateTransferCancel"));
        // A transfer already being cancelled keeps its button but disabled, so the request cannot
        // be sent twice.
        EXPECT_EQ(cancel->isEnabled(), c.cancellable);
        if (c.cancellable) {
            cancel->click();
            ASSERT_EQ(cancelled.size(), 1);
            // Taking the signal out empties the spy, so the size of 1 checked above counts only
            // this row's click. The id carried must be this transfer's, not the row's position.
            EXPECT_EQ(cancelled.takeFirst().at(0).toInt(), c.transfer.id);
        }
    }
    panel.setTransfers({});
    EXPECT_TRUE(panel.isHidden());
    QLocale::setDefault(before);
}

// A row shown before the language changes speaks the new one at once, its
// Cancel too, and nothing in it is cut.
TEST(DbGateTransferPanelTest, RowsFollowAChangeOfLanguage) {
    DbGateTransferPanel panel;
    // Ordinary and slow rows are mixed because the slow ones have the longest texts. These values
    // are set once and not again after a language change, so the panel must translate the rows it
    // already has.
    panel.setTransfers({gateTransfer(1, true, 2'500'000, 10'000'000), gateTransfer(2, false, 1'200'000, 0),
                        slowTransfer(3, true, 10'000'000, 10'000'000), slowTransfer(4, false, 0, 0)});
    panel.resize(420, panel.sizeHint().height());
    panel.show();
    forEachScreenLook([&](const ScreenLook& look) {
        SCOPED_TRACE(look.name());
        // Lets pending events, such as the change of language, reach the panel before its texts
        // are read.
        QCoreApplication::processEvents();
        // The rows are looked up again for each look, so the test does not depend on the panel
        // keeping the same widgets.
        const QList<QWidget*> rows = panel.findChildren<QWidget*>(QStringLiteral("dbGateTransfer"));
        ASSERT_EQ(rows.size(), 4);
        const QString upload = look.russian ? QStringLiteral("Выгрузка «Studio» в облако…")
                                            : QStringLiteral("Uploading “Studio” to the cloud…");
        const QString download = look.russian ? QStringLiteral("Загрузка «Studio» из облака…")
                                              : QStringLiteral("Downloading “Studio” from the cloud…");
        const QString cancel = look.russian ? QStringLiteral("Отмена") : QStringLiteral("Cancel");
        EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"))->text(), upload);
        EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"))->text(), download);
        for (QWidget* row : rows)
            EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("dbGateTransferCancel"))->text(), cancel);
        const QString slow = look.russian ? QStringLiteral("Сервер отвечает медленно, ждём")
                                          : QStringLiteral("The server is slow to answer, still waiting");
        EXPECT_EQ(rows[3]->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"))->text(), slow);
        // The height a layout gives the panel at this width: the slow rows'
        // longer texts wrap.
        panel.resize(420, std::max(panel.sizeHint().height(), panel.heightForWidth(420)));
        // The new size reaches the rows only after the layout has run, and the check for cut text
        // needs their final geometry.
        QCoreApplication::processEvents();
        expectNothingCut(&panel, "transfer rows " + look.name());
        // Each title keeps to one line at this width, the slow rows' too.
        for (QWidget* row : rows) {
            const auto* title = row->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"));
            // One line of text needs about one line spacing and two lines need at least two, so a
            // height below twice the spacing means that the title did not wrap.
            EXPECT_LT(title->heightForWidth(title->width()), 2 * title->fontMetrics().lineSpacing())
                << qPrintable(title->text()) << " wraps at " << title->width() << " px";
        }
        // The look's name is part of the picture's name, so the renders of different looks do not
        // overwrite each other.
        saveRender(&panel, QStringLiteral("db_gate_transfer_rows_") + QString::fromStdString(look.name()));
    });
}
