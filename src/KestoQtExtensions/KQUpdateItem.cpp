/*
 * Builds one queued call for the updater; a null method becomes an empty name.
 */
#include <KestoQtExtensions/KQUpdateItem.h>

KQUpdateItem::KQUpdateItem() : object_(nullptr), method_("display")
{}

KQUpdateItem::KQUpdateItem(QObject* object, const char* method, const QGenericArgument& argument)
    : object_(object), method_(method != nullptr ? method : ""), argument_(argument)
{}
