/*
 * Checks that the interface language follows the chosen mode while widgets are on screen, and that
 * the Russian catalogue is complete. The widget tests drive an AppLocaleController, let an
 * AppLanguage react to it, and read back a label translated by the app and a Cancel button
 * translated by the toolkit. The catalogue test works differently: it runs lupdate on a temporary
 * copy of the translation source and scans the resulting XML for unfinished entries. The tests
 * need a QApplication, since they create widgets.
 */
#include "app/app_language.h"
#include "app/app_locale_controller.h"
#include "app/app_update_texts.h"

#include "core/prefs/memory_preference_store.h"
#include "core/errors/app_exception.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// A label that sets its text again on every language change, the way every
// view of the app does.
class RetranslatingLabel : public QLabel {
public:
    using QLabel::QLabel;
    void retranslate() { setText(AppUpdateTexts().noFeedUrl()); }

protected:
    void changeEvent(QEvent* event) override {
        // The text is set from within the event, so a changed label also proves that the event
        // reached the widget.
        if (event->type() == QEvent::LanguageChange) retranslate();
        QLabel::changeEvent(event);
    }
};

class AppLanguageTest : public ::testing::Test {
protected:
    // m_previousDefault is built with the fixture and so holds the default locale from before the
    // test body; restoring it keeps one test's language from leaking into the next.
    void TearDown() override { QLocale::setDefault(m_previousDefault); }

    // Shows a window with a retranslating label and a Cancel button.
    void showWindow() {
        auto* layout = new QVBoxLayout(&m_window);
        m_label = new RetranslatingLabel(&m_window);
        // Showing a widget raises no LanguageChange, so the first text has to be set by hand.
        m_label->retranslate();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &m_window);
        layout->addWidget(m_label);
        layout->addWidget(buttons);
        m_window.show();
        // The button belongs to the box and the box to m_window, so this pointer is valid as long
        // as the fixture's window is.
        m_cancel = buttons->button(QDialogButtonBox::Cancel);
    }

    QWidget m_window;
    RetranslatingLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;

    MemoryPreferenceStore m_prefs;
    QLocale m_previousDefault;
};

TEST_F(AppLanguageTest, SwitchingTheLanguageAtRuntimeRetranslatesShownWidgets) {
    AppLocaleController controller(m_prefs);
    controller.setMode(AppLocaleMode::en);
    // The device reports Russian while the mode is English, so the first checks also show that an
    // explicit mode outranks the device.
    AppLanguage language(controller, [] { return QList<QLocale>{QLocale("ru-RU")}; });

    showWindow();
    RetranslatingLabel* label = m_label;
    QPushButton* cancel = m_cancel;
    // Remembered as displayed rather than written as a literal, because the toolkit may add a
    // mnemonic ampersand to the text.
    const QString englishCancel = cancel->text();

    EXPECT_EQ(label->text(), "No appcast URL configured");
    EXPECT_FALSE(AppLocalizations::current().isRussian());

    controller.setMode(AppLocaleMode::ru);
    // Lets queued language change events reach the widgets before their texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("Не задан адрес ленты обновлений"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(AppLocalizations::current().isRussian());
    EXPECT_EQ(language.locale().language(), QLocale::Russian);

    controller.setMode(AppLocaleMode::en);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), "No appcast URL configured");
    EXPECT_EQ(cancel->text(), englishCancel);

    // System follows the device's locales: Russian here.
    controller.setMode(AppLocaleMode::system);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("Не задан адрес ленты обновлений"));
}

TEST_F(AppLanguageTest, WithoutTheToolkitsCataloguesItsButtonsStayEnglish) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    AppLocaleController controller(m_prefs);
    controller.setMode(AppLocaleMode::ru);
    // The empty directory replaces the place of the toolkit's catalogues. The app's own text still
    // turns Russian, while Cancel has no translation to find.
    AppLanguage language(controller, {}, empty.path());

    showWindow();
    EXPECT_EQ(m_label->text(), QStringLiteral("Не задан адрес ленты обновлений"));
    EXPECT_EQ(m_cancel->text().remove(QLatin1Char('&')), QStringLiteral("Cancel"));
    EXPECT_EQ(language.locale().language(), QLocale::Russian);
}

TEST(AppLocalizationsTest, LookupSupportsEnglishAndRussianOnly) {
    EXPECT_EQ(lookupAppLocalizations(QLocale("ru-RU")).languageCode(), "ru");
    EXPECT_EQ(lookupAppLocalizations(QLocale("en-GB")).languageCode(), "en");
    EXPECT_TRUE(AppLocalizations::isSupported(QLocale("ru")));
    EXPECT_FALSE(AppLocalizations::isSupported(QLocale("de")));
    // An unsupported language throws here instead of falling back to English, so callers must
    // choose a supported locale first.
    EXPECT_THROW(lookupAppLocalizations(QLocale("de")), ArgumentError);
}

// Every source text must have a finished Russian translation: lupdate
// collects the texts of the current sources into a copy of the catalogue,
// where a new or changed text shows up unfinished.
TEST(TranslationCatalogueTest, EverySourceTextHasAFinishedRussianTranslation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ts = dir.filePath("brelloquin_ru.ts");
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRELLOQUIN_SOURCE_DIR "/i18n/brelloquin_ru.ts"), ts));
    // QFile::copy takes over the permissions, so a read-only source tree would give a copy that
    // lupdate cannot write.
    QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);

    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // With -no-obsolete, entries whose source text is gone are dropped; kept, they would carry a
    // type attribute and be counted as missing below.
    lupdate.start(QStringLiteral(BRELLOQUIN_LUPDATE),
                  {QStringLiteral(BRELLOQUIN_SOURCE_DIR "/src"), "-ts", ts, "-locations", "none", "-no-obsolete"});
    // False after two minutes, and also when lupdate could not be started.
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    QFile file(ts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString context, source;
    int messages = 0;
    QStringList missing;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // In a catalogue the context's name comes before its messages, so the last name read
        // belongs to the messages that follow.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            ++messages;
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value("type").toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // A finished translation has no type attribute, so a filled-in text still marked
            // unfinished is listed too. Child elements are included above because plural forms are
            // nested inside the translation.
            if (!type.isEmpty() || text.trimmed().isEmpty()) missing << context + ": " + source;
        }
    }
    // Malformed XML also ends the loop, and would otherwise pass with the entries read so far.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Without this, a catalogue with no messages at all would pass, as nothing would be missing.
    EXPECT_GT(messages, 0);
    EXPECT_TRUE(missing.isEmpty()) << "Without a finished Russian translation:\n" << missing.join('\n').toStdString();
}

}  // namespace
