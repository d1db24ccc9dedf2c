// The review window's two lists beside the grid: the bookmarks (a double click goes there;
// edit and remove), and the files that are not on the time line with the reason (one without
// a clock can be given its start by hand).
#pragma once

#include "catalogue/Catalogue.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

// Asks for a bookmark's note and channel (all, or one of `channels`); false when cancelled.
bool askBookmark(QWidget* parent, const QString& title, const QStringList& channels, orvane::catalogue::Bookmark& b);

class BookmarkPanel : public QWidget {
    Q_OBJECT

public:
    BookmarkPanel(orvane::catalogue::Catalogue* catalogue, QWidget* parent = nullptr);

    // Reads the catalogue's bookmarks again; `channels` are the ones a bookmark may name.
    void reload(const QStringList& channels);
    const std::vector<orvane::catalogue::Bookmark>& bookmarks() const { return m_bookmarks; }
    QTreeWidget* list() const { return m_list; }
    // Edits or removes the bookmark (asking first); true when it changed.
    bool edit(std::int64_t id);
    bool remove(std::int64_t id);

    std::function<void(const orvane::catalogue::Bookmark&)> onGoTo;
    std::function<void()> onChanged;

private:
    std::int64_t selected() const;

    orvane::catalogue::Catalogue* m_catalogue;
    std::vector<orvane::catalogue::Bookmark> m_bookmarks;
    QStringList m_channels;
    QTreeWidget* m_list;
    QPushButton* m_edit;
    QPushButton* m_remove;
};

// An engine's reason (English, as it gives it) in the reviewer's language.
QString engineReason(const std::string& reason);

class UnplacedPanel : public QWidget {
    Q_OBJECT

public:
    UnplacedPanel(orvane::catalogue::Catalogue* catalogue, QWidget* parent = nullptr);

    void reload();
    int count() const;
    QTreeWidget* list() const { return m_list; }
    // Gives the selected file its start, asking for it; true when it is now on the time line.
    bool placeSelected();
    // Gives the file of that row its first picture's time on its recorder's clock.
    bool place(int row, std::int64_t startMs);
    // The file selected, -1 when none.
    int selectedRow() const;
    // How many files of the folder were passed over as no recordings, said under the list.
    void setPassedOver(int files);

    // A file was put on the time line at that moment.
    std::function<void(std::int64_t ms)> onPlaced;

private:
    orvane::catalogue::Catalogue* m_catalogue;
    std::vector<orvane::catalogue::Unplaced> m_files;
    QTreeWidget* m_list;
    QPushButton* m_place;
    QLabel* m_passedOver;
};
