#pragma once

#include <QMenu>

class UploadSet;

// The window's 公開マップ menu: each public map the station sends to, with when it last took a
// reading, how many intervals wait and its last reply; it follows the uploaders as they go.
class UploadsMenu : public QMenu
{
    Q_OBJECT

public:
    UploadsMenu(const UploadSet *uploads, QWidget *parent = nullptr);

private:
    void refresh();

    const UploadSet *m_uploads;
};
