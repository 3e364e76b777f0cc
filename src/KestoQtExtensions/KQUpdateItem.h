#pragma once

#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QGenericArgument>
#include <string>

class QObject;

// One queued call for KQUiUpdater: the object, the bare method name and one argument made
// with Q_ARG. The argument points at the caller's value, which must live until the call ran.
class KESTOQTEXTENSIONS_EXPORT KQUpdateItem
{
public:
    KQUpdateItem();
    KQUpdateItem(QObject* object, const char* method, const QGenericArgument& argument);

    QObject* object_;
    std::string method_;
    QGenericArgument argument_;
};
