// The status registry: one table of every module number, its name and the
// texts of its status codes, read by gen__err_mess. Data only; a test walks
// it (numbers unique, every code inside its module, every code with a text).
#include "gen/gen.h"

namespace {
// Takes the row count from the array itself, so a new row in a table needs no change in k_modules.
// It works only on real arrays; for a pointer it would divide the size of the pointer.
#define N(t) static_cast<int>(sizeof(t) / sizeof(t[0]))

// Status 2006 shows how the tables are read: 2006 / 1000 is 2, which selects this table through
// k_modules, and the row with the full code 2006 gives "Syntax error".
const gen_status_text_struc k_gen[] = {
    {2001, "Internal error"},
    {2002, "Out of memory"},
    {2003, "System call failed"},
    {2004, "Not found"},
    {2005, "Already exists"},
    {2006, "Syntax error"},
    {2007, "Program failed"},
    {2008, "Locked by another user"},
    {2009, "Number out of range"},
};
// There is no row for 59002. For such a gap gen__status_text returns null and gen__err_mess falls
// back to "Error 59002", unless a text was added at run time.
const gen_status_text_struc k_dml_atr[] = {
    {59001, "Internal error of the attribute library"},
    {59003, "No attribute of that name in that class"},
    {59004, "Value not valid for the attribute"},
    {59005, "Value of the wrong type for the attribute"},
};
// A table may hold a single row, and its first detail number need not be 1.
const gen_status_text_struc k_dml_lst[] = {
    {57007, "Layer does not exist"},
};
// 62004 says that no number format was found at all, 62005 that a number does not suit the format,
// so the two should not be merged.
const gen_status_text_struc k_axy[] = {
    {62001, "Internal error of the parsing library"},
    {62002, "Empty or unreadable file: no input candidate"},
    {62003, "A file cannot be opened, read or written"},
    {62004, "No number format found: not an XY file"},
    {62005, "A number that the number format cannot hold or read"},
    {62006, "A line holds more elements than there is room for"},
};
// 999 is the last detail number a module can have: 64999 / 1000 is still 64, while 65000 would be
// looked up in module 65.
const gen_status_text_struc k_inp[] = {
    {64001, "Internal error of the input manager"},
    {64002, "Input path not found"},
    {64003, "No step to translate into"},
    {64004, "Translation stopped by the user"},
    {64005, "Cannot write the report or summary file"},
    {64006, "Cannot open the layer rules file"},
    {64007, "Illegal layer context in the layer rules file"},
    {64008, "Illegal layer type in the layer rules file"},
    {64009, "Illegal layer polarity in the layer rules file"},
    {64010, "Illegal layer side in the layer rules file"},
    {64011, "Empty attribute name in the layer rules file"},
    {64012, "Layer name or serial too long in the layer rules file"},
    {64013, "Layer rule without its \"->\" line"},
    {64014, "No aperture wheel for the Gerber file"},
    {64015, "Extraction needs an input directory"},
    {64016, "No Gerber or Excellon file to extract"},
    {64999, "Not available in this build"},
};
// The order of the tables in the source has no effect on a lookup; only the rows of k_modules
// connect a module number to its texts.
const gen_status_text_struc k_iwhl[] = {
    {63001, "Internal error of the wheel-file input"},
};
// The end of the file, 311002, has a code apart from the failed open, 311003, so a caller can tell
// them apart by number.
const gen_status_text_struc k_ipda[] = {
    {311001, "Internal error of the PDA reader"},
    {311002, "End of the PDA program file"},
    {311003, "The PDA program file cannot be opened"},
    {311004, "The entry is not a PDA program"},
    {311006, "Command not allowed here in the PDA program"},
};
// The rows need not be sorted, because the lookup compares them one by one: 610501 stands before
// 610000 and both are found under 610.
const gen_status_text_struc k_itru[] = {
    {610501, "Internal error of the TruDrill reader"},
    {610000, "Internal error of the TTI netlist records"},
    {610002, "More than 100 board layers for the TTI layer table"},
};
// The limit of 100 layers in 309003 is plain text, as it is in 610002. If the limit changes in the
// code that raises the status, these words must be changed by hand.
const gen_status_text_struc k_ntd[] = {
    {309001, "Internal error of the NTD netlist writer"},
    {309003, "More than 100 board layers for the NTD layer table"},
    {309004, "NTD files are written in inches only"},
};
// Detail number 0 is a real status here: 212000 / 1000 is 212. Only the whole status 0 means
// success, so never test status % 1000 for it.
const gen_status_text_struc k_net_complex[] = {
    {212000, "Bad pointer to the complex test point marking"},
};
// 616004 has no text. Before a free number is taken, check that no code still returns it with
// another meaning.
const gen_status_text_struc k_drlbase[] = {
    {616001, "Internal error of the NC dictionary interpreter"},
    {616002, "NC command that cannot be executed"},
    {616003, "NC pattern level cannot be opened"},
    {616005, "Unbalanced or too deeply nested NC patterns or blocks"},
    {616006, "NC program without dictionary or commands"},
};
// 617002 reports the end of the text rather than a fault in it. 617005, 617007 and 617008 have no
// rows and would show as bare numbers.
const gen_status_text_struc k_drl[] = {
    {617001, "Internal error of the NC dictionary tokenizer"},
    {617002, "End of the NC program text"},
    {617003, "The NC program file cannot be opened"},
    {617004, "Too many unknown words in the NC program"},
    {617006, "The NC program has too many commands"},
    {617009, "NC word not in the dictionary"},
    {617010, "NC program not read or dictionary not set up"},
};
// Running out of memory has its own code here, beside 2002 in the general table, so a test for one
// fixed number does not catch each such failure.
const gen_status_text_struc k_lib[] = {
    {313001, "Internal error of the net adjacency"},
    {313002, "Out of memory in the net adjacency"},
};
// The numbers run from 619001 to 619007 without a gap, so the next free one is 619008.
const gen_status_text_struc k_repgen[] = {
    {619001, "Internal error of the report-generator request reader"},
    {619002, "The report-generator request file cannot be opened"},
    {619003, "End of the report-generator request file"},
    {619004, "A list of the report-generator request cannot grow"},
    {619005, "Illegal pattern line in the report-generator request"},
    {619006, "Illegal column element in the report-generator request"},
    {619007, "Pattern line before any subject in the report-generator request"},
};
const gen_status_text_struc k_rot[] = {
    {804001, "Internal error of the rotation tables"},
};
// 72003 and the general 2006 both stand for a syntax error. They stay distinct because the lookup
// compares the full code, not the detail number.
const gen_status_text_struc k_readers[] = {
    {72001, "Internal error of the reader library"},
    {72002, "Cannot read the file"},
    {72003, "Syntax error in the file"},
    {72004, "The job database refused a feature"},
    {72006, "A netlist is read into a step: none was given"},
};
const gen_status_text_struc k_path[] = {
    {112001, "A path that must hold a slash holds none"},
};
// The only code is 249004; 249001, for example, gives no text although the module is known.
const gen_status_text_struc k_dml_eda[] = {
    {249004, "The EDA data are not valid"},
};
// A missing job, 264012, and a missing entity in it, 264013, are separate codes. The numbers skip
// 264019.
const gen_status_text_struc k_info[] = {
    {264001, "Internal error of the info utility"},
    {264002, "Syntax error in the request"},
    {264003, "Illegal entity type"},
    {264004, "Entity name too long"},
    {264005, "Illegal entity path"},
    {264006, "Illegal serial number"},
    {264007, "Illegal parameter"},
    {264008, "Illegal data type"},
    {264009, "Too many parameters"},
    {264010, "No entity type given"},
    {264011, "No entity path given"},
    {264012, "The job does not exist"},
    {264013, "The entity does not exist"},
    {264014, "Unable to open the output file"},
    {264015, "Too many options"},
    {264016, "Illegal action"},
    {264017, "Illegal feature"},
    {264018, "Out of memory in the info utility"},
    {264020, "Illegal mode"},
    {264021, "No component layer"},
};
// A stop by the user, 265004, is a nonzero status like an error, so it passes through the same
// status checks as a failure.
const gen_status_text_struc k_net[] = {
    {265001, "Internal error of the test and netlist writers"},
    {265002, "The include file cannot be opened"},
    {265004, "Output stopped by the user"},
};
// One code covers two causes, and the text names both because the number alone cannot tell them
// apart.
const gen_status_text_struc k_bsl[] = {
    {601001, "Internal error of the BSL test file writer, or a BSL file that cannot be opened"},
};
// 602001 also joins an internal error and a failed open, but lack of memory has its own code,
// 602002.
const gen_status_text_struc k_atf[] = {
    {602001, "Internal error of the ATF test file writer, or an ATF file that cannot be opened"},
    {602002, "Out of memory in the ATF test file writer"},
};
const gen_status_text_struc k_smdopt[] = {
    {643001, "Internal error of the SMD optimiser writer, or a file that cannot be opened"},
    {643003, "The job or a step does not exist"},
    {643004, "A direction attribute has no text"},
};
// The single code has detail number 0, so it equals the module number times 1000.
const gen_status_text_struc k_cxf[] = {
    {654000, "Internal error of the CXF writer, or the CXF file cannot be opened"},
};
// The last three rows split the faults of one file: a value that is no integer, an integer outside
// its limits, and an unknown option.
const gen_status_text_struc k_vrml[] = {
    {315001, "Internal error of the VRML scene writer"},
    {315002, "Out of memory in the VRML scene writer"},
    {315003, "A VRML site file cannot be opened"},
    {315006, "Not a valid integer value in the VRML attributes file"},
    {315007, "A value outside the limits of its column in the VRML attributes file"},
    {315008, "Not a recognized option in the VRML attributes file"},
};
// The numbers start at detail 0 and skip 303001.
const gen_status_text_struc k_autoimport[] = {
    {303000, "Internal error of the automatic import"},
    {303002, "No job database defined"},
    {303003, "No importer for the path"},
};
// An entry of the wrong kind, 604004, and a command not allowed, 604006, are separate codes, with
// the same detail numbers as in module 311.
const gen_status_text_struc k_iwes[] = {
    {604001, "Internal error of the Wessel reader"},
    {604003, "The Wessel program file cannot be opened"},
    {604004, "The entry is not a Wessel program"},
    {604006, "Command, value or tool not allowed here in the Wessel program"},
};
// Here 605004 covers both a wrong entry and a command that is not allowed, and 605006 is about
// pattern repeats. Detail numbers therefore cannot be carried over from module 604.
const gen_status_text_struc k_ipos[] = {
    {605001, "Internal error of the Posalux reader"},
    {605003, "The Posalux program file cannot be opened"},
    {605004, "Not a Posalux entry, or a command not allowed here in the Posalux program"},
    {605006, "Pattern repeat without a pattern in the Posalux program"},
};
// The range 0 to 99 in 304005 is part of the fixed text and does not follow a change of the check
// that raises it.
const gen_status_text_struc k_ism[] = {
    {304001, "Internal error of the Sieb & Meyer reader"},
    {304002, "Out of memory in the Sieb & Meyer reader"},
    {304003, "The Sieb & Meyer program file cannot be opened"},
    {304004, "A statement of the Sieb & Meyer program cannot be read or run"},
    {304005, "Tool number of the Sieb & Meyer tool table outside 0 to 99"},
    {304006, "End of the Sieb & Meyer program file"},
};
const gen_status_text_struc k_iquib[] = {
    {319001, "Internal error of the Quib netlist reader"},
    {319002, "Illegal file type"},
};
// 306003 is the stop status of this module, while in module 265 it is detail 4; there is no common
// number for it.
const gen_status_text_struc k_rpd[] = {
    {306001, "Internal error of the RPD writer"},
    {306003, "RPD output stopped"},
    {306004, "RPD features file or job file cannot be opened or written"},
    {306005, "RPD translator missing or not reporting OK"},
    {306006, "No RPD polarity_level settings in hooks/out_const"},
};
// The texts tell a file that does not exist, 260002, from one that cannot be opened, 260003, or is
// cut short, 260004. 260015 has no row.
const gen_status_text_struc k_iimg[] = {
    {260001, "Internal error of the Image archive reader"},
    {260002, "Image archive or member file does not exist"},
    {260003, "Image archive or member file cannot be opened"},
    {260004, "Image archive or member file is cut short"},
    {260005, "Image archive does not open with a session record"},
    {260006, "Illegal object header in the Image archive"},
    {260007, "Illegal object type in the Image archive"},
    {260008, "Illegal record in an Image edit or symbol file"},
    {260009, "Illegal Image special aperture file"},
    {260010, "Illegal Image extra file"},
    {260011, "Image object does not exist"},
    {260012, "Illegal Image apertures file"},
    {260013, "Image aperture reference not in the layer's list"},
    {260014, "Image text font file not found"},
    {260016, "Illegal Image pcbhdr file"},
    {260017, "Illegal Image panelhdr file"},
    {260018, "Image wheel D-code without its aperture name"},
    {260019, "Damaged Image archive: a name or directory leaves its tree"},
};
// 307005 and 307006 are the two ways to miss exactly one aperture file: none, or more than one.
// 307010 and 307011 report lists from hooks whose length does not fit the layer.
const gen_status_text_struc k_exci[] = {
    {307001, "Internal error of the Excellon .Img reader or writer"},
    {307002, "Image set file not found"},
    {307003, "Image set file cannot be opened"},
    {307004, "Undefined D-code in an image file"},
    {307005, "No aperture file in the image set"},
    {307006, "More than one aperture file in the image set"},
    {307007, "No top-level image file in the image set"},
    {307008, "Placed image is no top-level image of the set"},
    {307009, "Negative layer number from the get_layers hook"},
    {307010, "Another count of layer numbers from the get_layers hook than the layer's polarity runs"},
    {307011, "Another count of aperture names from the get_apers hook than sub-images"},
    {307013, "Output flag names a D-code that holds another symbol"},
    {307014, "Excellon .Img output stopped by the user"},
};
const gen_status_text_struc k_idpf[] = {
    {267001, "Internal error of the DPF reader"},
    {267002, "The DPF file is no regular file or cannot be opened"},
    {267003, "Out of memory in the DPF reader"},
    {267004, "Illegal DPF text"},
    {267006, "Unsupported DPF aperture shape"},
};
// 263006 has no row, so the last number, 263007, is not the number of rows.
const gen_status_text_struc k_iatp[] = {
    {263001, "Internal error of the AutoPlot reader"},
    {263002, "The AutoPlot file is no regular file or cannot be opened"},
    {263003, "Out of memory in the AutoPlot reader"},
    {263004, "Illegal AutoPlot statement, aperture or outline"},
    {263005, "An AutoPlot surface could not be closed"},
    {263007, "AutoPlot D-code names no aperture"},
};
// Both groups, 67001 to 67009 and from 67501 on, must stay in this one table. The lookup stops at
// the first module row numbered 67, so a second row with that number would never be searched.
const gen_status_text_struc k_dpf[] = {
    // the Image writer shares module 67 below 67500
    {67001, "Internal error of the Image writer"},
    {67002, "A file of the Image tree cannot be opened"},
    {67003, "The Image archive or a tree entry cannot be opened, read or written"},
    {67004, "Out of memory in the Image writer"},
    {67005, "The Image output lists no layer"},
    {67006, "A coordinate or size beyond the Image range (64 inches)"},
    {67007, "The Image output was stopped"},
    {67008, "An Image rout feature needs a round tool"},
    {67009, "Two Image objects of one name"},
    {67501, "Internal error of the DPF writer"},
    {67509, "The DPF output lists no layer"},
    {67510, "The DPF output was stopped"},
};
// An output with no layers has its own status, 65004, apart from a plot file that cannot be
// opened, 65003.
const gen_status_text_struc k_hpgl[] = {
    {65001, "Internal error of the HP-GL writer"},
    {65003, "The plot file or the include file cannot be opened"},
    {65004, "The layer list of the HP-GL output is empty"},
    {65005, "The HP-GL output was stopped"},
    {65006, "No memory for an HP-GL pen list"},
};
// 73005 is about a tool without a size, 73003 about a size or position that the format cannot
// hold; both concern the data, not the file.
const gen_status_text_struc k_rout_writer[] = {
    {73001, "Internal error of the rout writer"},
    {73002, "The rout program's file name leaves the output folder"},
    {73003, "A position, radius or tool the rout program's format cannot hold"},
    {73004, "The rout output was stopped"},
    {73005, "A tool of the rout layer has no size"},
    {73006, "Features of the rout layer that no rout program can hold"},
};
const gen_status_text_struc k_out[] = {
    {606001, "Internal error of the output services"},
    {606002, "Wrong layer type: supports rout only"},
    {606003, "Drill output is supported only from Pelorin Manager."},
    {606004, "Unknown output parameter"},
    {606005, "Value does not suit the output parameter"},
};
// The numbers skip 613005. 613003 is the general fault of a line, while 613004 singles out the
// side.
const gen_status_text_struc k_cpl[] = {
    {613001, "Internal error of the placement list reader"},
    {613002, "The placement list does not exist or cannot be read"},
    {613003, "Illegal line in the placement list"},
    {613004, "Illegal side in the placement list"},
    {613006, "A new component without location and pin 1"},
    {613007, "Out of memory in the placement list reader"},
    {613008, "A component has more than one toeprint"},
};
// In this table and the next two, detail 1 is the internal error, 2 a table that cannot grow and 4
// the stop by the user.
const gen_status_text_struc k_zomt[] = {
    {644001, "Internal error of the Zomt writer"},
    {644002, "A Zomt list or table cannot be enlarged"},
    {644003, "The EDA data of the step are not complete"},
    {644004, "Zomt output stopped by the user"},
};
// That shared pattern is no general rule: 264004, for example, is an entity name that is too long.
// Compare full codes, not status % 1000.
const gen_status_text_struc k_gencad[] = {
    {645001, "Internal error of the GenCAD writer"},
    {645002, "A GenCAD table cannot be enlarged"},
    {645003, "Unexpected value in the EDA or feature data"},
    {645004, "GenCAD output stopped by the user"},
};
const gen_status_text_struc k_idf[] = {
    {646001, "Internal error of the IDF writer"},
    {646002, "The IDF layer table cannot be enlarged"},
    {646003, "A contour edge the IDF writer cannot write"},
    {646004, "IDF output stopped by the user"},
};
// The detail numbers begin at 501. 655501 / 1000 is 655, so the lookup needs no special case, but
// 655001 would find no text.
const gen_status_text_struc k_netlist[] = {
    {655501, "Internal error of the netlist writer"},
    {655502, "The netlist rows cannot grow"},
    {655503, "ICT output stopped by the user"},
};
// Going by its text, 656509 reports which revision was read rather than a failure, so a code with
// a text here is not always an error.
const gen_status_text_struc k_i2581[] = {
    {656501, "Internal error of the IPC-2581 reader"},
    {656502, "Out of memory in the IPC-2581 reader"},
    {656503, "Bad IPC-2581 input"},
    {656508, "The file is not an IPC-2581 document"},
    {656509, "IPC-2581 revision B document read"},
};
// These codes are in module 657, apart from the reader's 656, though both start at detail 501.
const gen_status_text_struc k_i2581w[] = {
    {657501, "Internal error of the IPC-2581 writer"},
    {657502, "Out of memory in the IPC-2581 writer"},
    {657503, "The IPC-2581 file cannot be written"},
    {657504, "IPC-2581 output stopped by the user"},
};
// Two groups share the module: 900001 to 900010 for the database itself and 900101 to 900104 for
// the EDA data. Both give 900 when divided by 1000.
const gen_status_text_struc k_dml[] = {
    {900001, "Internal error of the job database"},
    {900002, "No such entity"},
    {900003, "Unknown or read-only property"},
    {900004, "Illegal entity name"},
    {900005, "An entity of that name exists already"},
    {900006, "Entity not found"},
    {900007, "Job database file or folder error"},
    {900008, "The job is in use by another process"},
    {900009, "Bad argument to the job database"},
    {900010, "Needs a service that is not registered"},
    {900101, "EDA record number out of range"},
    {900102, "EDA name outside the name pool"},
    {900103, "The EDA data contradict themselves"},
    {900104, "Padstacks asked for before they were created"},
};
const gen_status_text_struc k_mat[] = {
    {910001, "Internal error of the geometry library"},
    {910002, "Out of memory in the geometry library"},
    {910003, "Bad argument to the geometry library"},
    {910004, "Degenerate or unusable geometry"},
    {910005, "The geometry operation found no result"},
};
// A document that is not well-formed, 920004, is kept apart from one refused for its type
// declarations, 920005, which may be well-formed.
const gen_status_text_struc k_xml[] = {
    {920001, "Internal error of the XML walker"},
    {920002, "Out of memory in the XML walker"},
    {920003, "The XML file cannot be opened or read"},
    {920004, "The XML document is not well-formed"},
    {920005, "Document type declarations are not accepted"},
    {920006, "Unknown document element"},
    {920007, "The attribute texts of the document are too large"},
};
const gen_status_text_struc k_halvern[] = {
    {930001, "Internal error of the job-file library"},
    {930002, "Illegal job file name"},
    {930003, "The job file cannot be created"},
    {930004, "The job file cannot be written"},
    {930005, "The checklist does not exist"},
};
// 931004 names the job's folder as the cause, while 931003 is the general failure to write the
// page.
const gen_status_text_struc k_html[] = {
    {931001, "Internal error of the HTML report library"},
    {931002, "The tagged text cannot be read"},
    {931003, "The HTML page cannot be written"},
    {931004, "The job's folder does not exist"},
};
// 932002 and 932004 concern the order of calls: no document is current, or nothing is open to
// close.
const gen_status_text_struc k_qtxmlif[] = {
    {932001, "Internal error of the XML writer"},
    {932002, "No current XML document"},
    {932003, "Not a well-formed XML name"},
    {932004, "Nothing open to close in the XML document"},
    {932005, "The XML output cannot be written"},
};

// Status code = module number * 1000 + detail.
const gen_status_module_struc k_modules[] = {
    {2, "gen", k_gen, N(k_gen)},
    {57, "dml_lst", k_dml_lst, N(k_dml_lst)},
    {59, "dml_atr", k_dml_atr, N(k_dml_atr)},
    {62, "axy", k_axy, N(k_axy)},
    {63, "tav_iwhl", k_iwhl, N(k_iwhl)},
    {64, "tav_inp", k_inp, N(k_inp)},
    {65, "tav_hpgl", k_hpgl, N(k_hpgl)},
    {67, "tav_dpf", k_dpf, N(k_dpf)},
    {72, "readers", k_readers, N(k_readers)},
    {73, "tav_rout_wr", k_rout_writer, N(k_rout_writer)},
    {112, "path", k_path, N(k_path)},
    {212, "tav_net_complex", k_net_complex, N(k_net_complex)},
    {249, "dml_eda", k_dml_eda, N(k_dml_eda)},
    {260, "tav_iimg", k_iimg, N(k_iimg)},
    {263, "tav_iatp", k_iatp, N(k_iatp)},
    {264, "tav_info", k_info, N(k_info)},
    {265, "tav_net", k_net, N(k_net)},
    {267, "tav_idpf", k_idpf, N(k_idpf)},
    {303, "tav_autoimport", k_autoimport, N(k_autoimport)},
    {304, "tav_ism", k_ism, N(k_ism)},
    {306, "tav_rpd", k_rpd, N(k_rpd)},
    {307, "tav_exci", k_exci, N(k_exci)},
    {309, "tav_ntd", k_ntd, N(k_ntd)},
    {311, "tav_ipda", k_ipda, N(k_ipda)},
    {313, "tav_lib", k_lib, N(k_lib)},
    {315, "tav_vrml", k_vrml, N(k_vrml)},
    {319, "tav_iquib", k_iquib, N(k_iquib)},
    {601, "tav_bsl", k_bsl, N(k_bsl)},
    {602, "tav_atf", k_atf, N(k_atf)},
    {604, "tav_iwes", k_iwes, N(k_iwes)},
    {605, "tav_ipos", k_ipos, N(k_ipos)},
    {606, "tav_out", k_out, N(k_out)},
    {610, "tav_itru", k_itru, N(k_itru)},
    {613, "tav_cpl", k_cpl, N(k_cpl)},
    {616, "tav_drlbase", k_drlbase, N(k_drlbase)},
    {617, "tav_drl", k_drl, N(k_drl)},
    {619, "tav_repgen", k_repgen, N(k_repgen)},
    {643, "tav_smdopt", k_smdopt, N(k_smdopt)},
    {644, "tav_zomt", k_zomt, N(k_zomt)},
    {645, "tav_gencad", k_gencad, N(k_gencad)},
    {646, "tav_idf", k_idf, N(k_idf)},
    {654, "tav_cxf", k_cxf, N(k_cxf)},
    {655, "tav_netlist", k_netlist, N(k_netlist)},
    {656, "tav_i2581", k_i2581, N(k_i2581)},
    {657, "tav_2581", k_i2581w, N(k_i2581w)},
    {804, "tav_rot", k_rot, N(k_rot)},
    {900, "dml", k_dml, N(k_dml)},
    {910, "mat", k_mat, N(k_mat)},
    {920, "xml", k_xml, N(k_xml)},
    {930, "halvern", k_halvern, N(k_halvern)},
    {931, "html", k_html, N(k_html)},
    {932, "qtxmlif", k_qtxmlif, N(k_qtxmlif)},
};
#undef N
} // namespace

extern "C" {

// Returns the static table itself, valid for the whole run and not to be freed. count may be null,
// but without it the caller cannot know where the table ends.
const gen_status_module_struc *gen__status_modules(int *count) {
  if (count) *count = static_cast<int>(sizeof(k_modules) / sizeof(k_modules[0]));
  return k_modules;
}

// Finds the module by status / 1000, then the row by the full code. Null means no text;
// gen__err_mess then makes up a number text. The result is a string constant that callers may
// keep.
const char *gen__status_text(int status) {
  int n = 0;
  const gen_status_module_struc *m = gen__status_modules(&n);
  for (int i = 0; i < n; i++) {
    // Status 0 and other values from -999 to 999 give module 0, and lower ones a negative module;
    // neither is in the table, so they end in null.
    if (m[i].number != status / 1000) continue;
    for (int j = 0; j < m[i].num_texts; j++)
      if (m[i].texts[j].code == status) return m[i].texts[j].text;
    // The first module with the number decides, so a module number must appear only once in
    // k_modules.
    return nullptr;
  }
  return nullptr;
}

} // extern "C"
