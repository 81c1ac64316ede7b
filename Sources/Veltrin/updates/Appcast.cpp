/*
 * Reads an update feed into items and picks the one to offer. parse() fills a draft for each item
 * element and keeps it when its required fields hold; newest() then compares build numbers.
 * Incomplete items are dropped quietly, while malformed XML fails the whole feed.
 */
#include "Veltrin/updates/Appcast.h"

#include <QXmlStreamReader>
#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/ReleaseNote.h"

namespace veltrin::Appcast {

namespace {

struct Draft {
    AppcastItem item;
    bool hasBuild = false;
    bool hasLength = false;

    // Notes are optional; the rest is required, including an https address and a well-formed
    // digest. The signature is merely checked for presence here, not verified.
    bool isComplete() const {
        return hasBuild && hasLength && item.url.starts_with("https://") &&
               !item.displayVersion.empty() && ReleaseStatement::isDigest(item.sha256) &&
               !item.signature.empty();
    }
};

void readEnclosure(const QXmlStreamAttributes& attributes, Draft& draft) {
    draft.item.url = attributes.value("url").toString().toStdString();
    bool ok = false;
    draft.item.length = attributes.value("length").toULongLong(&ok);
    // A length of 0 counts as missing, as does one that is no number.
    draft.hasLength = ok && draft.item.length > 0;
    draft.item.sha256 = attributes.value(QString(itemNamespace), "sha256").toString().toStdString();
    draft.item.signature =
        attributes.value(QString(itemNamespace), "edSignature").toString().toStdString();
}

// Expects the reader on a start element inside an item. Names are matched together with their
// namespace, so a foreign "build" is ignored. readElementText() moves on to the end tag and raises
// a reader error if it meets a child element.
void readElement(QXmlStreamReader& xml, Draft& draft) {
    const auto name = xml.name();
    const bool ours = xml.namespaceUri() == QLatin1String(itemNamespace);
    if (name == QLatin1String("enclosure") && xml.namespaceUri().isEmpty()) {
        readEnclosure(xml.attributes(), draft);
    } else if (ours && name == QLatin1String("build")) {
        const auto build = ReleaseNote::buildNumber(xml.readElementText().toStdString());
        draft.hasBuild = build.has_value();
        draft.item.build = build.value_or(0);
    } else if (ours && name == QLatin1String("displayVersion")) {
        draft.item.displayVersion = xml.readElementText().trimmed().toStdString();
    } else if (name == QLatin1String("description") && xml.namespaceUri().isEmpty()) {
        draft.item.notes = xml.readElementText().trimmed().toStdString();
    }
}

}  // namespace

std::vector<AppcastItem> parse(std::string_view text) {
    // The size is passed because a string_view need not end in a NUL.
    QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    std::vector<AppcastItem> items;
    std::optional<Draft> draft;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // The draft exists between an item's start and end, so the channel's own description,
        // outside any item, is not read.
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("item"))
            draft.emplace();
        else if (token == QXmlStreamReader::StartElement && draft)
            readElement(xml, *draft);
        else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item") &&
                 draft) {
            if (draft->isComplete())
                items.push_back(draft->item);
            draft.reset();
        }
    }
    // Checked after the loop, since an error also ends it; items read up to then are discarded.
    if (xml.hasError())
        throw VeltrinError(FailureKind::refusal, "The update feed couldn't be read.");
    return items;
}

std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, long long currentBuild) {
    std::optional<AppcastItem> best;
    for (const auto& item : items) {
        // With build 12 running and items 11, 14 and 13, 11 is skipped, 14 is taken and 13 does
        // not replace it. Of equal builds the first stays; with nothing newer the result is empty.
        if (item.build > currentBuild && (!best || item.build > best->build))
            best = item;
    }
    return best;
}

}  // namespace veltrin::Appcast
