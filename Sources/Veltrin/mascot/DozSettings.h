#pragma once

#include <QObject>

namespace veltrin {

// The desktop's settings that keep the mascot still: low power and less motion. Injectable;
// main thread only.
class DozSettings : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    virtual bool lowPower() const = 0;
    virtual bool reduceMotion() const = 0;

  signals:
    void changed();
};

}  // namespace veltrin
