/*
 * Drives the editors of the record form as a user would, with clicks, keys and pickers, then
 * checks both the text shown and the value stored in the database. Most tests show the form,
 * select row 1 and bring up the tab that holds their editors, since visibility and focus depend on
 * it. Changes made with raw SQL reach the form only after the host reloads. The tests cover date
 * and time editing, read-only states, theme colours, the context menu, mail and link buttons, and
 * multi-line and number input.
 */
#include "record_form_fixture.h"

#include "presentation/widgets/record_form/date_field_editor.h"
#include "presentation/widgets/record_form/form_picker_dialog.h"
#include "presentation/widgets/record_form/text_field_editor.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QCalendarWidget>
#include <QRegularExpression>

#include "presentation/widgets/scroll_boundary_handoff.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

namespace {

class DynamicFormEditorsTest : public RecordFormTest {
protected:
    // The cast is unchecked, so the name must be that of a field with a date editor.
    DateFieldEditor* dateEditor(const char* field) {
        return static_cast<DateFieldEditor*>(m_form->editorFor(QLatin1String(field)));
    }
    // Runs `press` and returns the picker it opened.
    FormPickerDialog* pickerFrom(DateFieldEditor* editor, const std::function<void()>& press) {
        press();
        // Waits up to a second, as the picker need not be open when `press` returns. Null means
        // that none appeared, so callers assert on it.
        spinUntil([&] { return editor->openPicker() != nullptr; }, 1000);
        return editor->openPicker();
    }
    // A right click the way the platform delivers it: press, release, menu.
    static void rightClick(QWidget* area) {
        const QPoint pos(10, area->height() / 2);
        QTest::mousePress(area, Qt::RightButton, {}, pos);
        QTest::mouseRelease(area, Qt::RightButton, {}, pos);
        // Simulated mouse events do not bring a context menu event with them, so it is made and
        // sent by hand.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, area->mapToGlobal(pos));
        QApplication::sendEvent(area, &menu);
    }
    // An open menu is a top-level window of its own, so it is looked for among those and not below
    // the form.
    static QMenu* openMenu() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
        return nullptr;
    }
    // Puts the stored date back behind the form's back, so the host has to reload for the editor
    // to show it again.
    void resetDue() {
        m_form->editorFor("due")->removeFocus();
        exec().rawUpdate(QStringLiteral("UPDATE thing SET due = '2024-03-05' WHERE id = 1"));
        m_host->reload();
    }
    // Closes menus until none is visible, then lets the events that this posted run before the
    // test goes on.
    static void closeMenus() {
        while (QMenu* menu = openMenu()) menu->close();
        QCoreApplication::processEvents();
    }
};

TEST_F(DynamicFormEditorsTest, PickTimeReplacesHourAndMinuteAndZeroesSeconds) {
    showForm();
    select(1);
    m_form->selectTab(1);
    DateFieldEditor* at = dateEditor("at");
    // The stored time is 14:07, and the picker must open on it. Choosing 9:15 then stores
    // 09:15:00, with the seconds set to zero.
    FormPickerDialog* picker = pickerFrom(at, [&] { at->pickTimeButton()->click(); });
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->mode(), FormPickerDialog::Mode::time);
    EXPECT_EQ(picker->selectedTime(), QTime(14, 7));
    picker->setSelectedTime(QTime(9, 15));
    picker->accept();
    EXPECT_EQ(stored("at"), SqlValue("2024-03-05T09:15:00"));
    EXPECT_EQ(at->text(), "3/5/2024 9:15 AM");

    // Pick date keeps hour, minute and second; the calendar spans 1900-2100.
    picker = pickerFrom(at, [&] { at->pickDateButton()->click(); });
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    picker->setSelectedDate(QDate(2025, 12, 31));
    picker->accept();
    EXPECT_EQ(stored("at"), SqlValue("2025-12-31T09:15:00"));

    // A picker closed without a choice changes nothing.
    picker = pickerFrom(at, [&] { at->pickDateButton()->click(); });
    ASSERT_NE(picker, nullptr);
    picker->setSelectedDate(QDate(2000, 1, 1));
    // The date was already changed inside the picker, so this shows that only accept() saves it.
    picker->reject();
    EXPECT_EQ(stored("at"), SqlValue("2025-12-31T09:15:00"));
}

TEST_F(DynamicFormEditorsTest, AZonedValueKeepsItsOffset) {
    showForm();
    select(1);
    m_form->selectTab(1);
    DateFieldEditor* zoned = dateEditor("zoned");
    // The text keeps the wall time of the value's own offset and names that offset; it is not
    // converted to the machine's zone.
    EXPECT_EQ(zoned->text(), "3/5/2024 2:07 PM (UTC+3)");
    FormPickerDialog* picker = pickerFrom(zoned, [&] { zoned->pickDateButton()->click(); });
    ASSERT_NE(picker, nullptr);
    picker->setSelectedDate(QDate(2024, 7, 1));
    picker->accept();
    // Moving from March to July changes the date alone: the time stays 14:07 and the offset stays
    // +03:00, with no shift for summer time.
    EXPECT_EQ(stored("zoned"), SqlValue("2024-07-01T14:07:00+03:00"));
    picker = pickerFrom(zoned, [&] { zoned->pickTimeButton()->click(); });
    ASSERT_NE(picker, nullptr);
    picker->setSelectedTime(QTime(8, 30));
    picker->accept();
    EXPECT_EQ(stored("zoned"), SqlValue("2024-07-01T08:30:00+03:00"));
}

TEST_F(DynamicFormEditorsTest, SpaceAndEnterOpenTheDatePickerAndTypeNothing) {
    showForm();
    select(1);
    m_form->selectTab(1);
    DateFieldEditor* due = dateEditor("due");
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        due->lineEdit()->setFocus();
        // The text is kept to show that the key opened the picker and was not also typed into the
        // line, where a space would be left behind.
        const QString before = due->text();
        FormPickerDialog* picker = pickerFrom(due, [&] { QTest::keyClick(due->lineEdit(), key); });
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->selectedDate(), QDate(2024, 3, 5));
        EXPECT_EQ(due->text(), before);
        picker->setSelectedDate(QDate(2024, 3, 9));
        picker->accept();
        EXPECT_EQ(stored("due"), SqlValue("2024-03-09"));
        EXPECT_EQ(due->text(), "3/9/2024");
        // The accepted date would otherwise stay in the row, and the second key has to start from
        // 5 March again.
        resetDue();
    }
}

TEST_F(DynamicFormEditorsTest, DateButtonsFollowTheValueAndReadOnly) {
    showForm();
    select(1);
    m_form->selectTab(1);
    // The values are given in this order in the calls below: clear shown, now shown, time picker
    // shown, date picker enabled.
    struct Expect {
        bool clear, now, pickTime, pickDateEnabled;
    };
    // The date button is expected to be visible in every state and only changes between enabled
    // and disabled, while the others come and go. isVisible() also needs the tab itself to be
    // showing.
    const auto check = [&](const char* field, Expect e, const char* when) {
        DateFieldEditor* editor = dateEditor(field);
        EXPECT_EQ(editor->clearButton()->isVisible(), e.clear) << field << " " << when;
        // An editor may have no such button at all, in which case the expected value is not looked
        // at.
        if (editor->nowButton()) {
            EXPECT_EQ(editor->nowButton()->isVisible(), e.now) << field << " " << when;
        }
        if (editor->pickTimeButton()) {
            EXPECT_EQ(editor->pickTimeButton()->isVisible(), e.pickTime) << field << " " << when;
        }
        EXPECT_TRUE(editor->pickDateButton()->isVisible()) << field << " " << when;
        EXPECT_EQ(editor->pickDateButton()->isEnabled(), e.pickDateEnabled) << field << " " << when;
    };
    check("due", {true, false, false, true}, "stored");
    check("at", {true, true, true, true}, "stored");
    check("stamp", {false, false, false, false}, "read-only field");
    // Row 2 has no dates, so there is nothing to clear, but a value can still be put in.
    select(2);
    check("due", {false, false, false, true}, "empty");
    check("at", {false, true, true, true}, "empty");
    select(1);
    m_host->setReadOnly(true);
    check("due", {false, false, false, false}, "read-only form");
    check("at", {false, false, false, false}, "read-only form");
    m_host->setReadOnly(false);

    dateEditor("at")->clearButton()->click();
    EXPECT_EQ(stored("at"), SqlValue());
    EXPECT_EQ(dateEditor("at")->text(), "");
    // The stored text has seconds but no offset, and its first ten characters are today's local
    // date.
    dateEditor("at")->nowButton()->click();
    const QString now = stored("at").toText();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(now).hasMatch())
        << now.toStdString();
    EXPECT_EQ(now.left(10), QDate::currentDate().toString(Qt::ISODate));
}

// The theme changes while the form is open: an editable area takes the new
// theme's field colour, a read-only one its read-only shade of the new
// theme, never the colours of the theme it was first shown in.
TEST_F(DynamicFormEditorsTest, TextAreasFollowAThemeChange) {
    showForm();
    select(1);
    m_form->selectTab(1);
    QWidget* editable = dateEditor("due")->textWidget();
    QWidget* readOnly = dateEditor("stamp")->textWidget();
    // The palette belongs to the whole application, so it must be restored before the test ends.
    const QPalette saved = QApplication::palette();
    const QColor before = readOnly->palette().color(QPalette::Base);
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x10, 0x10, 0x14));
    dark.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xEA));
    dark.setColor(QPalette::Base, QColor(0x1C, 0x1C, 0x22));
    dark.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x70));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    // The editable area takes Base as it is. The read-only one must differ both from it and from
    // its own earlier shade, which shows that the shade was worked out anew.
    EXPECT_EQ(editable->palette().color(QPalette::Base), dark.color(QPalette::Base));
    const QColor shade = readOnly->palette().color(QPalette::Base);
    EXPECT_NE(shade, before);
    EXPECT_NE(shade, dark.color(QPalette::Base));
    // Lightness runs from 0 to 255, so below 80 is clearly dark, and the text above 128 stays
    // readable on it.
    EXPECT_LT(shade.lightness(), 80) << "a read-only area kept the light theme's shade";
    EXPECT_GT(readOnly->palette().color(QPalette::Text).lightness(), 128);
    QApplication::setPalette(saved);
    QCoreApplication::processEvents();
    // Going back gives exactly the first shade, so nothing of the dark theme is carried over.
    EXPECT_EQ(readOnly->palette().color(QPalette::Base), before);
}

TEST_F(DynamicFormEditorsTest, TheFirstRightClickSelectsAllAndTheSecondOpensTheMenu) {
    showForm();
    select(1);
    exec().rawUpdate(QStringLiteral("UPDATE thing SET name = 'A rather long name' WHERE id = 1"));
    m_host->reload();
    auto* name = static_cast<QLineEdit*>(m_form->editorFor("name")->textWidget());
    name->setFocus();
    // Starts in the middle of the text, so that the cursor's later place at 0 can only come from
    // the selection.
    name->setCursorPosition(3);
    rightClick(name);
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(name->selectedText(), "A rather long name");
    EXPECT_EQ(name->cursorPosition(), 0);  // no jump to the end

    rightClick(name);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The action is found by its object name, which does not depend on the language of its text.
    QAction* copyAll = menu->findChild<QAction*>(QStringLiteral("copyAll"));
    ASSERT_NE(copyAll, nullptr);
    EXPECT_EQ(copyAll->text(), "Copy all");
    // Cleared first, so that text left by something else cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    copyAll->trigger();
    closeMenus();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "A rather long name");
    SnackBarMessenger* messenger = SnackBarMessenger::of(m_form);
    ASSERT_TRUE(messenger && messenger->current());
    EXPECT_EQ(messenger->current()->bar().text, "Copied");
    EXPECT_EQ(messenger->current()->bar().duration, std::chrono::milliseconds(900));
    // A copy is only shown for a moment; it must not get into the message log as failures do.
    EXPECT_FALSE(loggedMessages().contains("Copied"));

    // Leaving the editor forgets the clicks: the next right click selects again.
    m_form->editorFor("qty")->textWidget()->setFocus();
    rightClick(name);
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(DynamicFormEditorsTest, CopyAllOnlyWhileAPasswordIsRevealed) {
    showForm();
    select(1);
    auto* secret = static_cast<TextFieldEditor*>(m_form->editorFor("secret"));
    EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret->revealButton()->toolTip(), "Show");
    EXPECT_EQ(secret->text(), "hunter2");
    // The hidden state has to come first, because the reveal button is clicked once and the
    // password then stays readable.
    for (const bool revealed : {false, true}) {
        if (revealed) secret->revealButton()->click();
        rightClick(secret->lineEdit());
        // The first right click only selects, so it takes a second one to get the menu.
        rightClick(secret->lineEdit());
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("copyAll")) != nullptr, revealed);
        closeMenus();
        // Moving the focus away makes the editor forget its clicks, so the next round starts with
        // a selecting click again.
        m_form->editorFor("qty")->textWidget()->setFocus();
    }
    EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(secret->revealButton()->toolTip(), "Hide");
    // The eye stays usable on a read-only form.
    m_host->setReadOnly(true);
    EXPECT_TRUE(secret->revealButton()->isEnabled());
}

TEST_F(DynamicFormEditorsTest, MailAndLinkButtonsOpenOnlySafeAddresses) {
    // Takes over these schemes, so that opened addresses land in catcher.urls and can be compared.
    UrlCatcher catcher({"mailto", "http", "https"});
    showForm();
    select(1);
    auto* site = static_cast<TextFieldEditor*>(m_form->editorFor("site"));
    auto* email = static_cast<TextFieldEditor*>(m_form->editorFor("email"));
    struct Case {
        TextFieldEditor* editor;
        QString text;
        QString opened;  // empty: refused (or nothing for blank text)
        QString message;
    };
    const QString mailFail = QStringLiteral("Could not open the mail client.");
    const QString linkFail = QStringLiteral("Could not open the link.");
    // Outer spaces are trimmed from an address, but one with a query, a second recipient or an "&"
    // is refused, as these could add to the mail. Blank text does nothing and reports nothing. A
    // link without a scheme gets https, an http one is kept, and a space or a script scheme is
    // refused.
    const QList<Case> cases = {
        {email, " anna@example.com ", "mailto:anna@example.com", {}},
        {email, "anna@example.com?bcc=eve@example.com", {}, mailFail},
        {email, "anna@example.com, eve@example.com", {}, mailFail},
        {email, "anna@example.com&attach=/etc/passwd", {}, mailFail},
        {email, "not an address", {}, mailFail},
        {email, "   ", {}, {}},
        {site, "example.com/a b", {}, linkFail},
        {site, "example.com/path?q=1", "https://example.com/path?q=1", {}},
        {site, "http://example.com", "http://example.com", {}},
        {site, "javascript:alert(1)", {}, linkFail},
    };
    for (const Case& c : cases) {
        catcher.urls.clear();
        // The log grows through the whole test, so each case looks only at what was added after
        // this size.
        const qsizetype logged = loggedMessages().size();
        c.editor->lineEdit()->setText(c.text);
        (c.editor == email ? c.editor->writeMailButton() : c.editor->openLinkButton())->click();
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(catcher.urls.isEmpty()) << c.text.toStdString();
        } else {
            ASSERT_EQ(catcher.urls.size(), 1) << c.text.toStdString();
            EXPECT_EQ(catcher.urls.first().toString(QUrl::FullyEncoded), c.opened);
        }
        // The entry at the old size is the first new one. value() gives an empty string if none
        // was added, so a missing message fails the comparison instead of reading past the end.
        const QStringList now = loggedMessages();
        if (c.message.isEmpty())
            EXPECT_EQ(now.size(), logged) << c.text.toStdString();
        else
            EXPECT_EQ(now.value(logged), c.message) << c.text.toStdString();
    }
    EXPECT_EQ(site->openLinkButton()->toolTip(), "Open link");
    EXPECT_EQ(email->writeMailButton()->toolTip(), "Write email");
}

TEST_F(DynamicFormEditorsTest, EditorsAreShapedByTypeAndFormat) {
    showForm();
    select(1);
    m_form->selectTab(1);
    auto* notes = static_cast<TextFieldEditor*>(m_form->editorFor("notes"));
    ASSERT_NE(notes->plainTextEdit(), nullptr);
    QPlainTextEdit* area = notes->plainTextEdit();
    // Takes the frame and the document margin off the height, each on both sides, and divides the
    // rest by the line spacing to get the number of whole text lines.
    const int lines =
        (area->height() - area->frameWidth() * 2 - static_cast<int>(area->document()->documentMargin() * 2)) /
        area->fontMetrics().lineSpacing();
    EXPECT_EQ(lines, 4);
    EXPECT_NE(area->findChild<ScrollBoundaryHandoff*>(), nullptr);
    // Enter starts a line in a multi-line editor and saves nothing yet.
    area->setFocus();
    // Goes to the end of the text first, so that the new line follows "line one".
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, "two");
    EXPECT_EQ(notes->text(), "line one\ntwo");
    EXPECT_TRUE(area->hasFocus());

    // A real editor takes only number characters.
    m_form->selectTab(0);
    auto* price = static_cast<QLineEdit*>(m_form->editorFor("price")->textWidget());
    price->setFocus();
    price->selectAll();
    // The letters are dropped one by one as they are typed, so "1a2,b5" leaves "12,5"; the comma
    // is taken as a decimal sign and shown as typed.
    QTest::keyClicks(price, "1a2,b5");
    EXPECT_EQ(price->text(), "12,5");
    // The lookup shows a label, never its stored id: without a browser to
    // read labels through, it shows nothing and takes no typing.
    auto* city = m_form->editorFor("city_id");
    EXPECT_EQ(static_cast<QLineEdit*>(city->findChild<QLineEdit*>())->text(), "");
    EXPECT_TRUE(city->findChild<QLineEdit*>()->isReadOnly());
}

}  // namespace
