-- Wireshark dissector for the Ovix receiver line, as trelvo-cli writes it with --pcap FILE:
-- one interface per serial port (link type LINKTYPE_USER0), one packet per frame, the
-- direction in the packet flags. A frame is "<", seven bytes in hex (lead, unit, command,
-- register, value high, value low, check = XOR of the six before), ">".
--
--   wireshark -X lua_script:ovix.lua capture.pcapng
--   display filter for bad frames: ovix.check.status == "bad" || ovix.not_a_frame || ovix.refused

local ovix = Proto("ovix", "Ovix receiver line")

local commands = {
    [1] = "read register",
    [2] = "write register",
    [3] = "read sensor",
    [4] = "read average",
}

local fields = {
    lead = ProtoField.uint8("ovix.lead", "Lead byte", base.HEX),
    unit = ProtoField.uint8("ovix.unit", "Unit", base.DEC),
    command = ProtoField.uint8("ovix.command", "Command", base.DEC, commands),
    register = ProtoField.uint8("ovix.register", "Register", base.DEC),
    value = ProtoField.uint16("ovix.value", "Value", base.DEC),
    check = ProtoField.uint8("ovix.check", "Check byte", base.HEX),
    check_status = ProtoField.string("ovix.check.status", "Check byte status"),
    direction = ProtoField.string("ovix.direction", "Direction"),
    request_in = ProtoField.framenum("ovix.request_in", "Request in frame"),
    latency = ProtoField.double("ovix.latency", "Latency (ms)"),
    refused = ProtoField.string("ovix.refused", "Refused by trelvo-cli"),
}
ovix.fields = {
    fields.lead, fields.unit, fields.command, fields.register, fields.value, fields.check,
    fields.check_status, fields.direction, fields.request_in, fields.latency, fields.refused,
}

local experts = {
    bad_check = ProtoExpert.new("ovix.check.bad", "Bad check byte", expert.group.CHECKSUM,
                                expert.severity.ERROR),
    not_a_frame = ProtoExpert.new("ovix.not_a_frame", "Not a frame: garbage or a cut-short frame",
                                  expert.group.MALFORMED, expert.severity.ERROR),
    refused = ProtoExpert.new("ovix.refused.expert", "Refused by the line's strict check",
                              expert.group.PROTOCOL, expert.severity.WARN),
    split = ProtoExpert.new("ovix.split", "Frame came split and was joined",
                            expert.group.SEQUENCE, expert.severity.NOTE),
}
ovix.experts = { experts.bad_check, experts.not_a_frame, experts.refused, experts.split }

local packet_direction = Field.new("frame.packet_flags_direction")
local interface_id = Field.new("frame.interface_id")
local packet_comment = Field.new("frame.comment")

-- Request/answer matching, worked out on the first pass in file order: per interface the
-- request waiting, and per answer frame the request it answers.
local waiting = {}
local matched = {}

function ovix.init()
    waiting = {}
    matched = {}
end

local function frame_bytes(text)
    if #text ~= 16 or text:sub(1, 1) ~= "<" or text:sub(16, 16) ~= ">" then
        return nil
    end
    local bytes = {}
    for at = 2, 14, 2 do
        local byte = tonumber(text:sub(at, at + 1), 16)
        if byte == nil or not text:sub(at, at + 1):match("^%x%x$") then
            return nil
        end
        bytes[#bytes + 1] = byte
    end
    return bytes
end

local function is_request(bytes)
    local flags = packet_direction()
    if flags ~= nil then
        return flags.value == 2
    end
    -- Without flags: requests carry the lead byte 00.
    return bytes ~= nil and bytes[1] == 0
end

function ovix.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "OVIX"
    local text = tvb():string()
    local bytes = frame_bytes(text)
    local request = is_request(bytes)
    local subtree = tree:add(ovix, tvb())
    subtree:add(fields.direction, request and "request" or "answer")
    local comment = packet_comment()
    if comment ~= nil then
        local said = tostring(comment.value)
        if said:find("split frame", 1, true) then
            subtree:add_proto_expert_info(experts.split, said)
        end
        if not request and not said:find("^split frame") then
            subtree:add(fields.refused, said)
            subtree:add_proto_expert_info(experts.refused, said)
        end
    end
    if bytes == nil then
        subtree:add_proto_expert_info(experts.not_a_frame)
        pinfo.cols.info = (request and "> " or "< ") .. "not a frame"
        return tvb:len()
    end
    subtree:add(fields.lead, tvb(1, 2), bytes[1])
    subtree:add(fields.unit, tvb(3, 2), bytes[2])
    subtree:add(fields.command, tvb(5, 2), bytes[3])
    subtree:add(fields.register, tvb(7, 2), bytes[4])
    subtree:add(fields.value, tvb(9, 4), bytes[5] * 256 + bytes[6])
    subtree:add(fields.check, tvb(13, 2), bytes[7])
    local check = 0
    for i = 1, 6 do
        check = bit.bxor(check, bytes[i])
    end
    local good = check == bytes[7]
    local status = subtree:add(fields.check_status, tvb(13, 2), good and "good" or "bad")
    if not good then
        status:add_proto_expert_info(experts.bad_check,
            string.format("Bad check byte %02x, the frame's bytes give %02x", bytes[7], check))
    end

    local iface = interface_id()
    local key = iface ~= nil and iface.value or 0
    local echo = string.format("%d/%d/%d", bytes[2], bytes[3], bytes[4])
    if not pinfo.visited then
        if request then
            waiting[key] = { number = pinfo.number, time = pinfo.abs_ts, echo = echo }
        elseif good and bytes[1] ~= 0 and waiting[key] ~= nil and waiting[key].echo == echo then
            matched[pinfo.number] = { number = waiting[key].number,
                                      latency = (pinfo.abs_ts - waiting[key].time) * 1000 }
            waiting[key] = nil
        end
    end
    local info = string.format("%s unit %d %s %d", request and ">" or "<", bytes[2],
                               commands[bytes[3]] or ("command " .. bytes[3]), bytes[4])
    if not request then
        info = info .. string.format(" = %d", bytes[5] * 256 + bytes[6])
    end
    local answer = matched[pinfo.number]
    if answer ~= nil then
        subtree:add(fields.request_in, answer.number):set_generated()
        subtree:add(fields.latency, answer.latency):set_generated()
        info = info .. string.format(" (%.3f ms)", answer.latency)
    end
    if not good then
        info = info .. " [bad check byte]"
    end
    pinfo.cols.info = info
    return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, ovix)
