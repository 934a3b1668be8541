/*
 * Copies one row of the shared format table into a struct that owns its name and its channel
 * order.
 */
#include "export/render/output_format_info.h"

OutputFormatInfo GetOutputFormatInfo(int format) {
    const OutputFormatRow& row = OutputFormatDescription(format);
    OutputFormatInfo info;
    info.name = row.name;
    info.channelMask = row.channelMask;
    info.channelOrder.assign(row.roles.begin(), row.roles.end());
    info.isAmbiX = row.isAmbiX;
    info.extensible = row.extensible;
    return info;
}
