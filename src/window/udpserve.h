#pragma once

#include <QWidget>

class DeviceTable;
class QTableView;

class UDPServe : public QWidget
{
    Q_OBJECT

public:
    explicit UDPServe(QWidget *parent = nullptr);

    QTableView *MSFlexGrid1 = nullptr;

private:
    DeviceTable *deviceTable = nullptr;
};
