/*
 * Checks how a POSIX locale name or a language tag is mapped to the name of a legacy code page,
 * and which environment variable supplies the locale. The language decides first; a script named
 * by a tag or modifier, or a territory, can then change the result. The environment rows write
 * LC_ALL, LC_CTYPE and LANG of this process, and cleanup removes them after each row so that no
 * row sees another's values.
 */
#include "discovery/reply/localecodepage.h"

#include <QTest>

using namespace Qt::StringLiterals;

class LocaleCodePageTest : public QObject
{
    Q_OBJECT

private slots:
    void codePageOfLocale_data();
    void codePageOfLocale();
    void localeOfEnvironment_data();
    void localeOfEnvironment();
    void cleanup();
};

void LocaleCodePageTest::codePageOfLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("codePage");

    // No language, or one with no code page of its own: the Western code page.
    QTest::newRow("unset") << QString() << QByteArray("windows-1252");
    QTest::newRow("C") << u"C"_s << QByteArray("windows-1252");
    QTest::newRow("C.UTF-8") << u"C.UTF-8"_s << QByteArray("windows-1252");
    QTest::newRow("POSIX") << u"POSIX"_s << QByteArray("windows-1252");
    QTest::newRow("en_US.UTF-8") << u"en_US.UTF-8"_s << QByteArray("windows-1252");
    // The @euro modifier names no script, so German keeps the Western page.
    QTest::newRow("de_DE@euro") << u"de_DE@euro"_s << QByteArray("windows-1252");
    QTest::newRow("pt_BR.UTF-8") << u"pt_BR.UTF-8"_s << QByteArray("windows-1252");
    QTest::newRow("Georgian") << u"ka_GE.UTF-8"_s << QByteArray("windows-1252");

    // Chinese: the characters a territory writes, unless the locale names them.
    QTest::newRow("zh_CN.UTF-8") << u"zh_CN.UTF-8"_s << QByteArray("GB18030");
    // Singapore writes simplified characters, and Chinese with no territory is taken the same way
    // in the next row.
    QTest::newRow("zh_SG") << u"zh_SG"_s << QByteArray("GB18030");
    QTest::newRow("zh alone") << u"zh"_s << QByteArray("GB18030");
    QTest::newRow("zh_TW.UTF-8") << u"zh_TW.UTF-8"_s << QByteArray("Big5");
    QTest::newRow("zh_HK.UTF-8") << u"zh_HK.UTF-8"_s << QByteArray("Big5");
    QTest::newRow("zh_MO") << u"zh_MO"_s << QByteArray("Big5");
    // Hant gives the traditional page though no territory is named. The parts of a tag are joined
    // by hyphens, not underscores.
    QTest::newRow("zh-Hant tag") << u"zh-Hant"_s << QByteArray("Big5");
    // The script beats the territory: Hong Kong alone would give Big5, but Hans asks for
    // simplified characters.
    QTest::newRow("zh-Hans-HK tag") << u"zh-Hans-HK"_s << QByteArray("GB18030");
    // yue and cmn are language codes of their own, so a check for zh alone would miss this row and
    // the next.
    QTest::newRow("Cantonese in Hong Kong") << u"yue_HK.UTF-8"_s << QByteArray("Big5");
    QTest::newRow("Mandarin in Taiwan") << u"cmn_TW.UTF-8"_s << QByteArray("Big5");

    QTest::newRow("ja_JP.UTF-8") << u"ja_JP.UTF-8"_s << QByteArray("Shift_JIS");
    // The locale's own codeset is EUC-JP, yet Shift_JIS is expected: the language decides, not the
    // text after the dot.
    QTest::newRow("ja_JP.eucJP") << u"ja_JP.eucJP"_s << QByteArray("Shift_JIS");
    QTest::newRow("ko_KR.UTF-8") << u"ko_KR.UTF-8"_s << QByteArray("windows-949");

    QTest::newRow("ru_RU.UTF-8") << u"ru_RU.UTF-8"_s << QByteArray("windows-1251");
    QTest::newRow("uk_UA") << u"uk_UA.UTF-8"_s << QByteArray("windows-1251");
    QTest::newRow("bg_BG") << u"bg_BG.UTF-8"_s << QByteArray("windows-1251");
    // Serbian without a modifier counts as Cyrillic; @latin in the next row moves it from
    // windows-1251 to windows-1250. There the modifier follows a codeset and must still be found.
    QTest::newRow("sr_RS, in Cyrillic") << u"sr_RS.UTF-8"_s << QByteArray("windows-1251");
    QTest::newRow("sr_RS@latin") << u"sr_RS.UTF-8@latin"_s << QByteArray("windows-1250");
    QTest::newRow("be_BY@latin") << u"be_BY@latin"_s << QByteArray("windows-1250");
    // Iqtelif is a Latin alphabet for Tatar. It leads to windows-1254, not to windows-1250 as
    // Latin script does for Serbian and Belarusian, so the page depends on language and script
    // together.
    QTest::newRow("tt_RU@iqtelif") << u"tt_RU@iqtelif"_s << QByteArray("windows-1254");
    // Uzbek is the reverse of Serbian: Latin without a modifier, Cyrillic when the modifier of the
    // next row says so.
    QTest::newRow("uz_UZ, in Latin") << u"uz_UZ.UTF-8"_s << QByteArray("windows-1254");
    QTest::newRow("uz_UZ@cyrillic") << u"uz_UZ.UTF-8@cyrillic"_s << QByteArray("windows-1251");
    // Greek gives windows-1253, as el_GR does below; the Latn script tag sends it to the Western
    // page instead.
    QTest::newRow("Latin script of a Greek locale") << u"el-Latn"_s << QByteArray("windows-1252");

    QTest::newRow("pl_PL") << u"pl_PL.UTF-8"_s << QByteArray("windows-1250");
    QTest::newRow("cs_CZ") << u"cs_CZ.UTF-8"_s << QByteArray("windows-1250");
    QTest::newRow("hu_HU") << u"hu_HU.UTF-8"_s << QByteArray("windows-1250");
    QTest::newRow("ro_RO") << u"ro_RO.UTF-8"_s << QByteArray("windows-1250");
    QTest::newRow("el_GR") << u"el_GR.UTF-8"_s << QByteArray("windows-1253");
    QTest::newRow("tr_TR") << u"tr_TR.UTF-8"_s << QByteArray("windows-1254");
    QTest::newRow("he_IL") << u"he_IL.UTF-8"_s << QByteArray("windows-1255");
    QTest::newRow("ar_EG") << u"ar_EG.UTF-8"_s << QByteArray("windows-1256");
    QTest::newRow("fa_IR") << u"fa_IR.UTF-8"_s << QByteArray("windows-1256");
    // Sindhi is also written in Arabic script, but the modifier names Devanagari, which gets the
    // Western fallback and not windows-1256.
    QTest::newRow("sd_IN@devanagari") << u"sd_IN@devanagari"_s << QByteArray("windows-1252");
    QTest::newRow("lt_LT") << u"lt_LT.UTF-8"_s << QByteArray("windows-1257");
    QTest::newRow("et_EE") << u"et_EE.UTF-8"_s << QByteArray("windows-1257");
    QTest::newRow("vi_VN") << u"vi_VN"_s << QByteArray("windows-1258");
    QTest::newRow("th_TH") << u"th_TH.UTF-8"_s << QByteArray("windows-874");
    // Language and territory come in swapped letter case and the codeset without its hyphen; the
    // result is that of ru_RU.UTF-8.
    QTest::newRow("letter case of the parts") << u"RU_ru.utf8"_s << QByteArray("windows-1251");
}

void LocaleCodePageTest::codePageOfLocale()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, codePage);
    // The comparison is exact, so the spelling and letter case of the code page name count.
    QCOMPARE(LegacyCodePageOfLocale(locale), codePage);
}

void LocaleCodePageTest::localeOfEnvironment_data()
{
    // Each variable: its value, or "-" where it is not set.
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcCtype");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("locale");

    // The three variables name different languages, so the result tells which one was read.
    QTest::newRow("LC_ALL first") << QByteArray("ja_JP.UTF-8") << QByteArray("ru_RU.UTF-8")
                                  << QByteArray("de_DE.UTF-8") << u"ja_JP.UTF-8"_s;
    QTest::newRow("then LC_CTYPE") << QByteArray("-") << QByteArray("ru_RU.UTF-8")
                                   << QByteArray("de_DE.UTF-8") << u"ru_RU.UTF-8"_s;
    QTest::newRow("then LANG") << QByteArray("-") << QByteArray("-") << QByteArray("zh_TW.UTF-8")
                               << u"zh_TW.UTF-8"_s;
    // A variable that is present but empty must not end the search: two are passed over and LANG
    // decides.
    QTest::newRow("an empty one counts as not set")
        << QByteArray("") << QByteArray("") << QByteArray("ko_KR.UTF-8") << u"ko_KR.UTF-8"_s;
    QTest::newRow("none") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QString();
}

void LocaleCodePageTest::localeOfEnvironment()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcCtype);
    QFETCH(QByteArray, lang);
    QFETCH(QString, locale);

    // Removing matters as much as setting, because the shell that starts the test may have LC_ALL
    // set, which would hide the other two.
    const auto set = [](const char *variable, const QByteArray &value) {
        if (value == "-")
            qunsetenv(variable);
        else
            qputenv(variable, value);
    };
    set("LC_ALL", lcAll);
    set("LC_CTYPE", lcCtype);
    set("LANG", lang);
    QCOMPARE(LocaleOfEnvironment(), locale);
}

// Qt Test calls this after each row, also after a failed one. It leaves the variables unset,
// whatever they were when the process started.
void LocaleCodePageTest::cleanup()
{
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        qunsetenv(variable);
}

QTEST_APPLESS_MAIN(LocaleCodePageTest)
#include "tst_localecodepage.moc"
