#include "udpserve.h"

#include "devicetable.h"

#include <QTableView>
#include <QVBoxLayout>

UDPServe::UDPServe(QWidget *parent)
    : QWidget(parent)
    , MSFlexGrid1(new QTableView(this))
    , deviceTable(new DeviceTable(this))
{
    setWindowTitle(tr("Vantrel Network Scanner(V 1.0)"));
    MSFlexGrid1->setModel(deviceTable);
    deviceTable->SetHeader();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MSFlexGrid1);
    resize(826, 561);
}
