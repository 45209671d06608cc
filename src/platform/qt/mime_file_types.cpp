/*
 * Answers type descriptions and icon names from the desktop's MIME database, one query per
 * extension. Both public calls take the lock and then ask lookup, which fills a per-extension
 * cache the first time and answers from it after that. An extension the database does not know is
 * cached too, with no description and no icon names, so it is never asked again.
 */
#include "platform/qt/mime_file_types.h"

#include <QMimeDatabase>
#include <QString>

namespace kvl::platform {

// Only called with lock_ held. The returned reference stays valid because std::map entries never
// move while others are added.
const mime_file_types::known_type& mime_file_types::lookup(const std::u16string& extension) {
    if (const auto found = known_.find(extension); found != known_.end()) return found->second;
    known_type type;
    // A name without a stem: only the extension decides, never the file's bytes.
    const QMimeType mime =
        extension.empty() ? QMimeType()
                          : QMimeDatabase().mimeTypeForFile(QString::fromStdU16String(u"file" + extension),
                                                            QMimeDatabase::MatchExtension);
    // The default type is what the database returns when it recognises nothing, so it is treated
    // as no match.
    if (mime.isValid() && !mime.isDefault()) {
        QString comment = mime.comment();
        if (!comment.isEmpty()) {
            comment[0] = comment[0].toUpper();
            type.description = comment.toStdU16String();
        }
        // The order sets the priority, type icon before generic icon. An empty name is skipped, so
        // the list can hold zero, one or two names.
        for (const QString& name : {mime.iconName(), mime.genericIconName()})
            if (!name.isEmpty()) type.icon_names.push_back(name.toStdU16String());
    }
    return known_.emplace(extension, std::move(type)).first->second;
}

std::optional<std::u16string> mime_file_types::description(const std::u16string& extension) {
    const std::lock_guard hold(lock_);
    return lookup(extension).description;
}

std::vector<std::u16string> mime_file_types::icon_names(const std::u16string& extension) {
    const std::lock_guard hold(lock_);
    return lookup(extension).icon_names;
}

}  // namespace kvl::platform
