// The port-parameters dialog (Alt-S, and Manual Dial before a typed number is dialed): changes
// the configured port number and the line settings of the current connection (the serial
// driver's lineRate and lineParity/lineDataBits/lineStopBits), then reopens the port with
// them. The configuration file is not written.
#pragma once

// Runs the dialog; on return the port has been closed and reopened with the settings shown.
void ChangeParameters();
