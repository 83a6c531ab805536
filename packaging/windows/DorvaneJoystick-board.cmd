@echo off
rem Drives a vehicle whose board runs StandardFirmata, on the COM ports Windows
rem lists. To name the board's port, add it after the program's name below:
rem   --port COM5                 a USB or Bluetooth COM port
rem   --port tcp://192.168.1.60   a board on the network (StandardFirmataWiFi, ser2net)
start "" "%~dp0DorvaneJoystick.exe" --brick board %*
