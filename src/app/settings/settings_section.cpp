/*
 * Supplies the two building blocks of the settings body: a collapsible section and a clickable
 * action row. Both get their clickable part from makeRowButton(), whose labels ignore the mouse so
 * that a click anywhere on the row reaches the button. In a section that button is checkable, and
 * setExpanded() keeps its checked state, the content's visibility and the arrow in step. An action
 * row only forwards the click as its own signal and can show a busy bar at its end.
 */
#include "app/settings/settings_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 22;
constexpr int kIndent = 16;

QLabel* makeSubtitle(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A flat button whose layout holds its labels: it takes clicks and keyboard
// focus for the whole row and sizes itself by its layout (a QWidget with a
// layout does; tool and push buttons would not).
class RowButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // An idle row paints nothing and lets the background through. Otherwise the text colour is
    // laid over it, at 12% while pressed and 6% for hover or focus, so the tint follows the
    // palette. It is also the row's only sign of keyboard focus.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !hasFocus() && !isDown()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(isDown() ? 0.12f : 0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill);
    }
    // Painting depends on underMouse(), so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// Hands the labels and the row layout back through the reference parameters, so callers can set
// texts and append trailing widgets to `row`. The text column takes all the stretch, which pushes
// those widgets to the right end. A null icon adds no label, and the texts then start at the left
// margin.
QAbstractButton* makeRowButton(QWidget* parent, const QIcon& icon, QLabel*& title, QLabel*& subtitle,
                               QHBoxLayout*& row) {
    auto* button = new RowButton(parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAttribute(Qt::WA_Hover);
    row = new QHBoxLayout(button);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(button);
        iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
        iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title = new QLabel(button);
    title->setWordWrap(true);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle = makeSubtitle(button);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return button;
}

}  // namespace

QWidget* makeSettingsBusyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range puts the bar into Qt's indeterminate mode, so it needs no progress values.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(36, 6);
    bar->setObjectName(QStringLiteral("settingsBusy"));
    return bar;
}

SettingsSection::SettingsSection(const QIcon& icon, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* row = nullptr;
    m_header = makeRowButton(this, icon, m_title, m_subtitle, row);
    m_header->setCheckable(true);
    m_arrow = new QLabel(m_header);
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    layout->addWidget(m_header);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(kIndent, 4, 8, 10);
    m_contentLayout->setSpacing(10);
    layout->addWidget(m_content);

    connect(m_header, &QAbstractButton::toggled, this, [this](bool on) { setExpanded(on); });
    // A new button is unchecked already, so this emits no toggled(); it is needed to hide the
    // content and set the first arrow.
    setExpanded(false);
}

void SettingsSection::setTitle(const QString& title) { m_title->setText(title); }
void SettingsSection::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }
QString SettingsSection::title() const { return m_title->text(); }
QString SettingsSection::subtitle() const { return m_subtitle->text(); }
// Asks relative to this section, so the answer is right even while the dialog itself is not shown.
bool SettingsSection::isExpanded() const { return m_content->isVisibleTo(this); }

// Reached from code and from the header's toggled() signal. When the checked state differs,
// setChecked() emits toggled() and calls this method again with the same value; that inner call
// finds the states equal, so the recursion stops after one level. Both calls then apply the same
// visibility and arrow.
void SettingsSection::setExpanded(bool expanded) {
    if (m_header->isChecked() != expanded) m_header->setChecked(expanded);
    m_content->setVisible(expanded);
    m_arrow->setText(expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
}

void SettingsSection::addHeaderWidget(QWidget* widget) {
    // The cast relies on makeRowButton() giving the header a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(m_header->layout());
    widget->setParent(m_header);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The arrow's position is looked up on each call, so a widget added later lands to the right
    // of earlier ones, still before the arrow.
    row->insertWidget(row->indexOf(m_arrow), widget, 0, Qt::AlignVCenter);
}

void SettingsSection::setDense(bool dense) {
    // The normal values repeat those set in makeRowButton() and the constructor; change them
    // together, or leaving dense mode won't restore the first look.
    m_header->layout()->setContentsMargins(dense ? 4 : 8, dense ? 3 : 6, dense ? 4 : 8, dense ? 3 : 6);
    m_contentLayout->setContentsMargins(dense ? 10 : kIndent, dense ? 2 : 4, dense ? 4 : 8, dense ? 6 : 10);
    m_contentLayout->setSpacing(dense ? 6 : 10);
}

SettingsActionRow::SettingsActionRow(const QIcon& icon, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row = nullptr;
    m_button = makeRowButton(this, icon, m_title, m_subtitle, row);
    m_busy = makeSettingsBusyIndicator(m_button);
    m_busy->hide();
    row->addWidget(m_busy, 0, Qt::AlignVCenter);
    layout->addWidget(m_button);
    // No subtitle is set yet; hidden, it takes up no line under the title. setSubtitle() shows it
    // once there is text.
    m_subtitle->hide();
    connect(m_button, &QAbstractButton::clicked, this, &SettingsActionRow::triggered);
}

void SettingsActionRow::setTitle(const QString& title) { m_title->setText(title); }
void SettingsActionRow::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}
QString SettingsActionRow::title() const { return m_title->text(); }
QString SettingsActionRow::subtitle() const { return m_subtitle->text(); }
void SettingsActionRow::setBusy(bool busy) { m_busy->setVisible(busy); }
bool SettingsActionRow::isBusy() const { return m_busy->isVisibleTo(this); }
