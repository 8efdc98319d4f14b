// The module's process-wide state is released when the module is unloaded, and never at process
// exit, where a worker of the module may still be running.

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>

#include <cstdio>

namespace {

using RegisterProbe = void (*)(int*);

const char kProbe[] = TESSALY_MODULE_STATE_PROBE;

// Loads the probe module and registers its release; null on failure.
void* loadProbe(int* counter) {
    void* module = dlopen(kProbe, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    auto registerProbe = reinterpret_cast<RegisterProbe>(dlsym(module, "registerProbe"));
    if (!registerProbe) {
        dlclose(module);
        return nullptr;
    }
    registerProbe(counter);
    return module;
}

}  // namespace

class TestModuleState : public QObject {
    Q_OBJECT

private slots:
    void releasedWhenTheModuleIsUnloaded() {
        int released = 0;
        void* module = loadProbe(&released);
        QVERIFY2(module, dlerror());
        QCOMPARE(released, 0);
        QCOMPARE(dlclose(module), 0);
        QCOMPARE(released, 1);
    }

    void keptAtProcessExit() {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--exit-with-probe-loaded")});
        child.start();
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray output = child.readAllStandardError();
        QVERIFY2(output.contains("probe registered"), output.constData());
        QVERIFY2(!output.contains("module state released"), output.constData());
    }
};

int main(int argc, char** argv) {
    // The child: loads the probe and exits with it still loaded.
    if (argc == 2 && qstrcmp(argv[1], "--exit-with-probe-loaded") == 0) {
        static int released = 0;
        if (!loadProbe(&released))
            return 2;
        std::fputs("probe registered\n", stderr);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestModuleState test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_module_state.moc"
