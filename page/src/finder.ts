import type { Row } from "./protocol";

// The rows whose name or remark hold what was typed, Chinese or Latin, in any case.
export function matching(rows: Row[], typed: string): Row[] {
    const wanted = typed.trim().toLowerCase();
    if (wanted === "") {
        return rows;
    }
    return rows.filter((row) =>
        [row[1] ?? "", row[3] ?? ""].some((field) => field.toLowerCase().includes(wanted)),
    );
}
