#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The list as a screen reader sees it: the general table, which names a column's header
// only through a cell of the first row, and so names none while the list is empty; here
// an empty list still answers what its columns hold.
QAccessibleInterface* entryListAccessible(const QString& className, QObject* object);
