// DorvaneFirmata: the Firmata subset that Dorvane Joystick drives a vehicle with, and a failsafe
// that stops the motors by itself when the host goes quiet. Upload it from the Arduino IDE to
// any Arduino-class board; the logic is in Firmware.cpp and Failsafe.cpp beside this file.

#include "ArduinoBoard.h"
#include "Firmware.h"

dorvane::firmware::ArduinoBoard board;
dorvane::firmware::PinRecord pins[NUM_DIGITAL_PINS];
dorvane::firmware::Firmware firmware(board, pins);

void setup()
{
    dorvane::firmware::StartWatchdog();
    Serial.begin(57600);
    firmware.Start();
}

void loop()
{
    dorvane::firmware::FeedWatchdog();
    // Only what is there now: a host that never stops sending still lets the failsafe and the
    // watchdog have their turn.
    for (int waiting = Serial.available(); waiting > 0; --waiting) {
        firmware.Receive(Serial.read(), millis());
        dorvane::firmware::FeedWatchdog();
    }
    firmware.Tick(millis());
}
