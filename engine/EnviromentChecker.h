// Lives around the installation worker's run of Install; it has no behaviour of its
// own. The installed-version checks are static operations of CPackageExecutor.
#pragma once

class CEnviromentChecker {
public:
    CEnviromentChecker() = default;
    virtual ~CEnviromentChecker();
};
