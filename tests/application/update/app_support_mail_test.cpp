/*
 * Builds a support mailto link from each row and takes it apart again, so the checks compare the
 * decoded recipient, subject and body and not the escaped link text.
 */
#include "application/update/app_support_mail.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(AppSupportMailTest, TheLinkCarriesSubjectAndTheThreeLines) {
    struct Case {
        QString version, build;
        std::optional<QString> installId;
        QString body;
    };
    // Values are trimmed. A blank version or build becomes a dash, while an absent and a blank
    // install ID both become the text passed by the caller.
    const Case cases[] = {
        {QStringLiteral(" 2.4.1 "), QStringLiteral("1112"), QStringLiteral(" bq-1a-2b "),
         QStringLiteral("Version: 2.4.1\nBuild: 1112\nInstall ID: bq-1a-2b\n")},
        {QStringLiteral("2.4.1"), QStringLiteral(" "), std::nullopt,
         QStringLiteral("Version: 2.4.1\nBuild: —\nInstall ID: not created\n")},
        {QString(), QStringLiteral("7"), QStringLiteral("  "),
         QStringLiteral("Version: —\nBuild: 7\nInstall ID: not created\n")},
    };
    for (const Case& c : cases) {
        // An unescaped & would end the subject after "Support request " and start another query
        // item, so this subject shows whether it was encoded.
        const QUrl url =
            appSupportMailUrl(QStringLiteral("help@example.org"), QStringLiteral("Support request & more+"), c.version,
                              c.build, c.installId, QStringLiteral("not created"));
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(url.path(), QStringLiteral("help@example.org"));
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                  QStringLiteral("Support request & more+"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.body);
    }
}
