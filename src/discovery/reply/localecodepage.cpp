#include "discovery/reply/localecodepage.h"

#include <QLatin1StringView>
#include <QList>
#include <QtGlobal>

#include <cstddef>

using namespace Qt::StringLiterals;

namespace {

// The languages of each legacy code page, by their ISO 639 codes, as Windows assigned them to
// its code pages for text that is not Unicode. Each language here is written in the script of
// its code page unless its locale names another (see LegacyCodePageOfLocale).
struct LanguageGroup
{
    const char *codePage;
    bool latinScript;
    QLatin1StringView languages;
};

constexpr LanguageGroup LanguageGroups[] = {
    {"windows-1250", true, "bs cs dsb hr hsb hu pl ro sk sl sq szl tk"_L1}, // Central European
    {"windows-1251", false, "ab ba be bg ce cv kk ky mhr mk mn os ru sah sr tg tt uk"_L1},
    {"windows-1253", false, "el"_L1}, // Greek
    {"windows-1254", true, "az crh ku tr uz"_L1}, // Turkish
    {"windows-1255", false, "he iw yi"_L1}, // Hebrew
    {"windows-1256", false, "ar ckb fa ks ps sd ug ur"_L1}, // Arabic
    {"windows-1257", true, "et lt ltg lv sgs"_L1}, // Baltic
    {"windows-1258", true, "vi"_L1}, // Vietnamese
    {"windows-874", false, "th"_L1}, // Thai
    {"Shift_JIS", false, "ja"_L1},
    // Windows' Korean code page: EUC-KR, and the Hangul syllables that EUC-KR lacks.
    {"windows-949", false, "ko"_L1},
};

// The Latin-script code page of languages written in Cyrillic unless the locale says otherwise
// ("sr_RS@latin", "be-Latn").
constexpr LanguageGroup LatinAlternatives[] = {
    {"windows-1250", true, "be sr"_L1},
    {"windows-1254", true, "tt"_L1},
};

// The Chinese languages: GB18030 for Simplified characters, Big5 for Traditional ones.
constexpr auto ChineseLanguages = "cmn hak lzh nan wuu yue zh"_L1;
constexpr auto Simplified = "GB18030";
constexpr auto Traditional = "Big5";
constexpr auto TraditionalTerritories = "HK MO TW"_L1;

constexpr auto Western = "windows-1252";

bool listed(QLatin1StringView list, QStringView word)
{
    if (word.isEmpty())
        return false;
    for (const QLatin1StringView entry : list.tokenize(u' ')) {
        if (entry == word)
            return true;
    }
    return false;
}

template<std::size_t Size>
const LanguageGroup *groupOf(const LanguageGroup (&groups)[Size], QStringView language)
{
    for (const LanguageGroup &group : groups) {
        if (listed(group.languages, language))
            return &group;
    }
    return nullptr;
}

struct LocaleParts
{
    QString language; // lower case: "zh"
    QString script; // lower case: "hant"
    QString territory; // upper case: "TW"
    QString modifier; // lower case: "latin"
};

LocaleParts splitLocale(QStringView locale)
{
    LocaleParts parts;
    if (const qsizetype at = locale.indexOf(u'@'); at >= 0) {
        parts.modifier = locale.sliced(at + 1).toString().toLower();
        locale = locale.first(at);
    }
    if (const qsizetype dot = locale.indexOf(u'.'); dot >= 0)
        locale = locale.first(dot);
    const QString name = locale.toString().replace(u'-', u'_');
    const QList<QStringView> fields = QStringView(name).split(u'_');
    parts.language = fields.front().toString().toLower();
    for (const QStringView field : fields.sliced(1)) {
        if (field.size() == 4)
            parts.script = field.toString().toLower();
        else if (field.size() == 2 || field.size() == 3)
            parts.territory = field.toString().toUpper();
    }
    return parts;
}

bool isLatinScript(const LocaleParts &parts)
{
    return parts.script == u"latn" || parts.modifier == u"latin" || parts.modifier == u"iqtelif";
}

bool isCyrillicScript(const LocaleParts &parts)
{
    return parts.script == u"cyrl" || parts.modifier == u"cyrillic";
}

} // namespace

QByteArray LegacyCodePageOfLocale(QStringView locale)
{
    const LocaleParts parts = splitLocale(locale);
    const bool latin = isLatinScript(parts);
    if (listed(ChineseLanguages, parts.language) && !latin) {
        if (parts.script == u"hans")
            return Simplified;
        if (parts.script == u"hant" || listed(TraditionalTerritories, parts.territory))
            return Traditional;
        return Simplified;
    }
    if (isCyrillicScript(parts))
        return "windows-1251";
    const LanguageGroup *group = groupOf(LanguageGroups, parts.language);
    if (latin) {
        if (const LanguageGroup *alternative = groupOf(LatinAlternatives, parts.language))
            return alternative->codePage;
        // Latin letters in a language of another script: the Western code page has them.
        return group && group->latinScript ? group->codePage : Western;
    }
    if (parts.script == u"arab")
        return "windows-1256";
    // Devanagari never had a Windows code page of its own ("sd_IN@devanagari").
    if (parts.modifier == u"devanagari" || !group)
        return Western;
    return group->codePage;
}

QList<QByteArray> LegacyCodePages()
{
    QList<QByteArray> codePages = {Simplified, Traditional, Western};
    for (const LanguageGroup &group : LanguageGroups)
        codePages.append(group.codePage);
    return codePages;
}

QString LocaleOfEnvironment()
{
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}
