@echo off
rem Drives a vehicle whose board runs our firmware (DorvaneFirmata) or
rem StandardFirmata, on the COM ports Windows lists. To name the board's port,
rem or the wiring file, add it after --brick board below:
rem   --port COM5                 a USB or Bluetooth COM port
rem   --port tcp://192.168.1.60   a board on the network (StandardFirmataWiFi, ser2net)
rem   --board-config "%~dp0examples\l298n.conf"   a wiring file of the examples
start "" "%~dp0DorvaneJoystick.exe" --brick board %*
