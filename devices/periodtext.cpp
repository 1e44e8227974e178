#include "devices/periodtext.h"

namespace PeriodText {

QStringList texts()
{
    return {QStringLiteral("10 sec"), QStringLiteral("15 sec"), QStringLiteral("30 sec"),
            QStringLiteral("1 min"),  QStringLiteral("5 min"),  QStringLiteral("10 min")};
}

int number(const QString &text)
{
    int n = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            break;
        // The texts are short; a long run of digits must not overflow.
        if (n > 100000)
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

bool inMinutes(const QString &text)
{
    return text.trimmed().endsWith(QLatin1String("min"));
}

} // namespace PeriodText
