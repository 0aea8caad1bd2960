/*
 * Puts a heading, an information icon and a clear button into one row and adds an AND/OR box when
 * asked to. All of it is built once in the constructor, for either a wide or a narrow place. Later
 * clicks and choices only go out through the two callbacks.
 */
#include "presentation/features/builder/section_header_with_join.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

SectionHeaderWithJoin::SectionHeaderWithJoin(const QString& title, const QString& tooltip, bool narrow, bool showJoin,
                                             const QString& join, std::function<void(const QString&)> onJoinChanged,
                                             std::function<void()> onClear, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sectionHeaderWithJoin"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setWordWrap(true);
    titleRow->addWidget(heading, 1);
    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("sectionInfo"));
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18));
    info->setToolTip(tooltip);
    titleRow->addWidget(info);
    m_clear = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), QString(), this);
    m_clear->setObjectName(QStringLiteral("sectionClear"));
    m_clear->setToolTip(tr("Clear filter"));
    // The callback is captured by value, so it lives as long as the connection; an empty one makes
    // the click do nothing.
    connect(m_clear, &QPushButton::clicked, this, [onClear] {
        if (onClear) onClear();
    });
    titleRow->addWidget(m_clear);

    if (showJoin) {
        m_join = new QComboBox(this);
        m_join->setObjectName(QStringLiteral("sectionJoin"));
        m_join->setToolTip(tr("Join"));
        m_join->addItem(tr("AND"), QStringLiteral("and"));
        m_join->addItem(tr("OR"), QStringLiteral("or"));
        // Anything but "or" selects AND: "or" gives index 1, "and" or an empty text index 0.
        m_join->setCurrentIndex(join == QLatin1String("or") ? 1 : 0);
        connect(m_join, &QComboBox::activated, this, [this, onJoinChanged](int index) {
            const QString value = m_join->itemData(index).toString();
            if (onJoinChanged) onJoinChanged(value.isEmpty() ? QStringLiteral("and") : value);
        });
    }
    // titleRow has no owner until setLayout() or addLayout() takes it. m_join is still null
    // without showJoin, hence the test in both branches.
    if (!narrow) {
        if (m_join) {
            m_join->setFixedWidth(170);
            titleRow->addWidget(m_join);
        }
        titleRow->setContentsMargins(0, 0, 0, 0);
        setLayout(titleRow);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addLayout(titleRow);
        if (m_join) column->addWidget(m_join);
    }
}
