#ifndef DEVICECLASS_H
#define DEVICECLASS_H

// Device classes as the gateway numbers them: the high digit of a class
// byte, the index of a class table and of its tab on the configuration page.
namespace DeviceClass {
enum : int {
    System = 0,    // coordinators and radio channels
    Sensor = 1,    // detectors and sensors
    Actuator = 2,  // sounders and other actuators
    Interface = 3, // keyfobs, keypads
    Analog = 4,    // temperature and other analog sensors
};
constexpr int Count = 5;
} // namespace DeviceClass

// The configuration page's tabs after the five class tabs.
namespace ConfigTab {
enum : int {
    Common = 5,     // all devices
    DeviceTree = 6, // coordinators and their devices
};
} // namespace ConfigTab

// The configuration tab in front: a device class 0-4, or ConfigTab::Common or
// ConfigTab::DeviceTree. Written by the configuration page and its bind
// panel, read by the binding dialog to choose its command set.
inline int currentDeviceClass = DeviceClass::Sensor;

#endif // DEVICECLASS_H
