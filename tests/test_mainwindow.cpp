#include "testmain.h"
class TestMainWindow : public QObject { Q_OBJECT };
VEXLORIN_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
