// A bundle page that never comes up as the document should: it shows itself
// but never calls resume, so the host must roll it back.
import { report } from "./report.js";

report({ page: "bad" });
