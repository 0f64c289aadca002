// Every user text of the programs has its English translation: lupdate is run over the
// sources into a copy of i18n/folionix_en.ts, and every message of the result must be
// translated. A text added without English shows up here as "unfinished".
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

struct Message {
    QString context;
    QString source;
    QString translation;
    bool unfinished = false;
};

/// The messages of a Qt Linguist file (numerus forms joined by '|').
QList<Message> readMessages(const QString& path) {
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            messages.append({context, {}, {}, false});
        } else if (xml.name() == u"source" && !messages.isEmpty()) {
            messages.last().source = xml.readElementText();
        } else if (xml.name() == u"translation" && !messages.isEmpty()) {
            messages.last().unfinished =
                xml.attributes().value(QStringLiteral("type")) == u"unfinished";
            if (xml.attributes().value(QStringLiteral("numerus")) != u"yes") {
                messages.last().translation = xml.readElementText();
            }
        } else if (xml.name() == u"numerusform" && !messages.isEmpty()) {
            messages.last().translation += xml.readElementText() + u'|';
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

/// The %1, %2, ... markers of a text, sorted: the English must fill in the same values.
QStringList placeholders(const QString& text) {
    QStringList found;
    static const QRegularExpression marker(QStringLiteral("%L?\\d+|%n"));
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        found << it.next().captured();
    }
    found.sort();
    return found;
}

TEST(TranslationTest, EveryUserTextHasItsEnglishTranslation) {
    const QDir source(QStringLiteral(FOLIONIX_SOURCE_DIR));
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString ts = temp.filePath(QStringLiteral("folionix_en.ts"));
    ASSERT_TRUE(QFile::copy(source.filePath(QStringLiteral("i18n/folionix_en.ts")), ts));

    // The same call as scripts/update-translations, into the copy.
    QProcess lupdate;
    lupdate.setWorkingDirectory(source.path());
    lupdate.start(QStringLiteral(FOLIONIX_LUPDATE),
                  {QStringLiteral("src"), QStringLiteral("cli"), QStringLiteral("-ts"), ts,
                   QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral("-source-language"), QStringLiteral("de"),
                   QStringLiteral("-target-language"), QStringLiteral("en"),
                   QStringLiteral("-silent")});
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const QList<Message> messages = readMessages(ts);
    // The scan button of the main window, as a sign that the sources were read.
    const bool sawScan = std::any_of(messages.begin(), messages.end(), [](const Message& m) {
        return m.context == u"TMainFm" && m.source == u"Scannen" && m.translation == u"Scan";
    });
    EXPECT_TRUE(sawScan) << "lupdate found the main window's texts";
    for (const Message& m : messages) {
        EXPECT_TRUE(!m.unfinished && !m.translation.isEmpty())
            << "no English for \"" << m.source.toStdString() << "\" (" << m.context.toStdString()
            << "): run scripts/update-translations and fill it in";
        if (!m.translation.isEmpty() && !m.translation.contains(u'|')) {
            EXPECT_EQ(placeholders(m.translation), placeholders(m.source))
                << "the English of \"" << m.source.toStdString() << "\" drops or adds a %-marker";
        }
    }
}

} // namespace
