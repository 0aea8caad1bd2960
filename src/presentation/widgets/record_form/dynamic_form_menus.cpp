// The text menu, "Copy all" and the link and mail buttons of DynamicForm.
#include "presentation/widgets/record_form/dynamic_form.h"

#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/form_link_urls.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>

// Decides what the menu request of the same click will do. A first right click on an editor marks
// it pending; a second finds the mark, clears it and so lets the menu open. After a left click in
// the editor, the next right click opens the menu at once.
void DynamicForm::onPointerPressed(FieldEditor* editor, Qt::MouseButton button) {
    const QString scope = editor->scope();
    if (button == Qt::RightButton && scope != m_lastClickedScope && scope != m_pendingSelectAllScope) {
        m_pendingSelectAllScope = scope;
        return;
    }
    m_pendingSelectAllScope.clear();
    m_lastClickedScope = scope;
}

void DynamicForm::_buildTextContextMenu(FieldEditor* editor, const QPoint& globalPos) {
    // The first right click on an editor selects its text and opens nothing.
    if (m_pendingSelectAllScope == editor->scope()) {
        // The mark stays set here; the next press or the loss of focus clears it.
        editor->selectAllWithoutJumpToEnd();
        return;
    }
    QMenu* menu = editor->createStandardMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("textMenu"));
    if (editor->mayCopyAll()) {
        menu->addSeparator();
        QAction* copy = menu->addAction(tr("Copy all"));
        copy->setObjectName(QStringLiteral("copyAll"));
        // popup returns at once, so the editor may be gone by the time the entry is chosen; the
        // QPointer is null then.
        connect(copy, &QAction::triggered, this, [this, editor = QPointer<FieldEditor>(editor)] {
            if (editor) copyAll(editor);
        });
    }
    menu->popup(globalPos);
}

void DynamicForm::copyAll(FieldEditor* editor) {
    // The selection only shows what was copied; the clipboard gets the editor's whole text.
    editor->selectAllWithoutJumpToEnd();
    QGuiApplication::clipboard()->setText(editor->text());
    // Shown directly: a copy confirmation does not belong in the message log.
    SnackBarMessenger* messenger = SnackBarMessenger::of(this);
    if (!messenger) return;
    if (SnackBarView* current = messenger->current()) current->dismiss();
    SnackBar bar(tr("Copied"));
    bar.duration = std::chrono::milliseconds(900);
    messenger->showSnackBar(bar);
}

// Works on the text as it stands in the editor, saved or not. Blank text does nothing; text that
// yields no URL and a URL that fails to open give the same message.
void DynamicForm::openLink(FieldEditor* editor) {
    if (editor->text().trimmed().isEmpty()) return;
    const std::optional<QUrl> url = FormLinkUrls::linkUrl(editor->text());
    if (url && QDesktopServices::openUrl(*url)) return;
    showLoggedSnackBar(this, SnackBar(tr("Could not open the link.")));
}

void DynamicForm::writeMail(FieldEditor* editor) {
    if (editor->text().trimmed().isEmpty()) return;
    const std::optional<QUrl> url = FormLinkUrls::mailUrl(editor->text());
    if (url && QDesktopServices::openUrl(*url)) return;
    showLoggedSnackBar(this, SnackBar(tr("Could not open the mail client.")));
}
