/*
 * Provides the common dialog shape that subclasses fill through the protected methods: title,
 * body, then a row of buttons. The constructor lays out title and buttons, and setBody() later
 * slips the body between them. Buttons stand in the order they are added.
 */
#include "presentation/widgets/dialog_frame.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DialogFrame::DialogFrame(QWidget* parent) : QDialog(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(16);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_layout->addWidget(m_title);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    // The leading stretch pushes the buttons added later to the right.
    m_buttons->addStretch();
    m_layout->addLayout(m_buttons);
}

void DialogFrame::setTitle(const QString& title) {
    m_title->setText(title);
    setWindowTitle(title);
}

void DialogFrame::setBody(QWidget* body, int width, std::optional<int> heightLimit) {
    m_frame = new AdaptiveDialogContent(width, heightLimit, body, this);
    m_bodyWidth = width;
    // Index 1 lies between the title at 0 and the button row, which moves to 2. A second call
    // would add another frame instead of replacing the first.
    m_layout->insertWidget(1, m_frame, 1);
}

void DialogFrame::showEvent(QShowEvent* event) {
    // The body takes its whole width, as far as the window leaves room.
    if (m_frame)
        m_frame->setMinimumWidth(
            AdaptiveDialogContent::limitsFor(m_frame->windowSize(), m_bodyWidth, std::nullopt).width());
    // The minimum width is set before the base class handles the event, and again at each showing,
    // as the available room may have changed.
    QDialog::showEvent(event);
}

QPushButton* DialogFrame::addCancelButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setProperty("buttonStyle", QStringLiteral("text"));
    // Otherwise Cancel would become the default button on gaining focus, and Enter would no longer
    // mean the accept button.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
    m_buttons->addWidget(button);
    return button;
}

QPushButton* DialogFrame::addAcceptButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setProperty("buttonStyle", QStringLiteral("filled"));
    button->setDefault(true);
    m_buttons->addWidget(button);
    return button;
}
