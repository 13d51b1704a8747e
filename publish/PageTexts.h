#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The station page's words, in English or in Japanese, chosen from what the browser asks for
// (its Accept-Language header). The Japanese comes from the program's one translation file,
// compiled into it; the texts sit in the "StationPage" context there.
class PageTexts
{
public:
    enum class Language { English, Japanese };

    // The language a browser prefers among the two, by the weights of Accept-Language
    // ("ja,en;q=0.8" is Japanese, "en-GB,ja;q=0.5" English); English when it names neither.
    static Language fromAcceptLanguage(const QByteArray &header);
    // "en" or "ja", for the page's lang attribute and Content-Language.
    static QString code(Language language);
    // Every text of the page by its key, in `language`.
    static QJsonObject texts(Language language);
};
